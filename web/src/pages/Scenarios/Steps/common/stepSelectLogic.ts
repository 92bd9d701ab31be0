// The rules of the step cards' select: pages asked while the answer's page count exceeds the
// pages loaded, and the node's stored value kept visible when the loaded options lack it.
import type { ReactNode } from 'react';

export type StepValue = string | number;

export interface StepOption<V extends StepValue = StepValue> {
  value: V;
  label: ReactNode;
  // The text the search matches and the closed select shows (the label when it is a text).
  text?: string;
  disabled?: boolean;
  // Anything the owner wants back on a choice (a queue's parent, a record).
  data?: unknown;
}

export interface StepPage<V extends StepValue = StepValue> {
  items: StepOption<V>[];
  pageCount?: number;
}

export const STEP_PAGE_SIZE = 10;
export const STEP_SEARCH_DELAY_MS = 500;
export const STEP_LIST_HEIGHT = 150;

// The page to ask for after `loaded` pages, or nothing when the last answer says there is none.
export function nextPageNumber(lastPageCount: number | undefined, loaded: number): number | undefined {
  return (lastPageCount ?? 1) > loaded ? loaded + 1 : undefined;
}

// The pages' options in order, each value once.
export function joinPages<V extends StepValue>(pages: StepPage<V>[]): StepOption<V>[] {
  const seen = new Set<V>();
  const out: StepOption<V>[] = [];
  for (const page of pages)
    for (const option of page.items) {
      if (seen.has(option.value)) continue;
      seen.add(option.value);
      out.push(option);
    }
  return out;
}

// The options with the stored value first when none of them holds it, labelled with the given
// label (a fetched name) or the value itself.
export function withStoredValue<V extends StepValue>(
  options: StepOption<V>[],
  stored: V | null | undefined,
  storedLabel?: ReactNode,
  storedDisabled?: boolean,
): StepOption<V>[] {
  if (stored === null || stored === undefined || stored === '') return options;
  if (options.some((o) => o.value === stored)) return options;
  const text = typeof storedLabel === 'string' ? storedLabel : String(stored);
  return [{ value: stored, label: storedLabel ?? String(stored), text, disabled: storedDisabled }, ...options];
}

export function optionText(option: StepOption): string {
  if (option.text !== undefined) return option.text;
  return typeof option.label === 'string' || typeof option.label === 'number'
    ? String(option.label)
    : String(option.value);
}

// Local search over options that are not loaded in pages: the text holds the search, any case.
export function matchesSearch(option: StepOption, search: string): boolean {
  return optionText(option).toLowerCase().includes(search.trim().toLowerCase());
}
