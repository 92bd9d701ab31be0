// The scenario list's state in the address, the group panel's filter and order, and the rules of
// the scenario file that the import reads.
import type { ScenarioGroup } from './scenarioApi';

export const ALL_GROUPS = 0;
export const NAME_MAX = 70;
export const TIMEOUT_MAX = 25;
export const TIMEOUT_PLACEHOLDER = 'P00DT00H00M00S';
export const LIST_PAGE_SIZES = [15, 30, 45];
export const DEFAULT_LIST_PAGE_SIZE = 15;
export const POLL_INTERVAL_MS = 10_000;

export interface ListState {
  page: number;
  perPage: number;
  search: string;
  groupId: number;
  onlyFavorites: boolean;
}

function positive(text: string | null): number | undefined {
  if (text === null || !/^\d+$/.test(text)) return undefined;
  const n = Number(text);
  return n >= 1 ? n : undefined;
}

// The list state, or null while the address lacks the page or its size (the list writes the
// defaults first and loads once they are there).
export function readListState(params: URLSearchParams): ListState | null {
  const page = positive(params.get('page'));
  const perPage = positive(params.get('perPage'));
  if (page === undefined || perPage === undefined) return null;
  return {
    page,
    perPage,
    search: params.get('search') ?? '',
    groupId: positive(params.get('groupId')) ?? ALL_GROUPS,
    onlyFavorites: params.get('onlyFavorites') === 'true',
  };
}

// The address with the missing page and size filled in; the favorites choice comes from the stored
// search settings when the address does not name it.
export function withListDefaults(params: URLSearchParams, storedOnlyFavorites: boolean): URLSearchParams {
  const next = new URLSearchParams(params);
  if (positive(next.get('page')) === undefined) next.set('page', '1');
  if (positive(next.get('perPage')) === undefined) next.set('perPage', String(DEFAULT_LIST_PAGE_SIZE));
  if (storedOnlyFavorites && !next.has('onlyFavorites')) next.set('onlyFavorites', 'true');
  return next;
}

// A change of the search, the group or the favorites choice returns the list to page 1; an empty
// search, the group "Все" and favorites off remove their key.
export function withListChange(
  params: URLSearchParams,
  change: { search?: string } | { groupId: number } | { onlyFavorites: boolean },
): URLSearchParams {
  const next = new URLSearchParams(params);
  if ('search' in change) {
    if (change.search) next.set('search', change.search);
    else next.delete('search');
  } else if ('groupId' in change) {
    if (change.groupId && change.groupId !== ALL_GROUPS) next.set('groupId', String(change.groupId));
    else next.delete('groupId');
  } else if ('onlyFavorites' in change && change.onlyFavorites) next.set('onlyFavorites', 'true');
  else next.delete('onlyFavorites');
  next.set('page', '1');
  return next;
}

// The panel's groups: names holding the search (any case), sorted ascending or descending.
export function visibleGroups(groups: ScenarioGroup[], search: string, ascending: boolean): ScenarioGroup[] {
  const needle = search.trim().toLocaleLowerCase();
  const shown = groups.filter((g) => g.name.toLocaleLowerCase().includes(needle));
  shown.sort((a, b) => a.name.localeCompare(b.name));
  return ascending ? shown : shown.reverse();
}

export const GROUP_NOT_EMPTY = 'group contains scenarios; delete them or use force=true';

// The text of a refusal answered as {"error": text} or {"message": text}.
export async function refusalText(error: unknown): Promise<{ status?: number; text?: string }> {
  const response = (error as { response?: Response } | undefined)?.response;
  if (!response || typeof response.clone !== 'function') return {};
  try {
    const body = (await response.clone().json()) as { error?: unknown; message?: unknown };
    const text =
      typeof body.error === 'string' ? body.error : typeof body.message === 'string' ? body.message : undefined;
    return { status: response.status, text };
  } catch {
    return { status: response.status };
  }
}

// A scenario file as the export writes it.
export interface ScenarioFile {
  scenario: Record<string, unknown>;
  resources: { requests: Record<string, unknown>[]; templates: Record<string, unknown> };
}

export type FileCheck = { file: ScenarioFile } | { error: 'badJson' | 'badContent' };

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function checkScenarioFile(text: string): FileCheck {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { error: 'badJson' };
  }
  if (!isObject(parsed) || !isObject(parsed.scenario) || !isObject(parsed.resources)) return { error: 'badContent' };
  const { requests, templates } = parsed.resources;
  if (!Array.isArray(requests) || !isObject(templates)) return { error: 'badContent' };
  return { file: parsed as unknown as ScenarioFile };
}

// The import's body: the file's scenario with the form's name and timeout, its requests without
// their "updated" member, its templates as they are.
export function importBody(file: ScenarioFile, name: string, timeout: string | undefined) {
  return {
    scenario: { ...file.scenario, name, timeout: timeout ?? '' },
    resources: {
      requests: file.resources.requests.map((r) => {
        if (!isObject(r)) return r;
        const { updated: _updated, ...rest } = r;
        return rest;
      }),
      templates: file.resources.templates,
    },
  };
}

// The REST collections named by the REST steps of a scenario document, at any depth.
export function restCollections(document: unknown): number[] {
  const found = new Set<number>();
  const walk = (node: unknown) => {
    if (Array.isArray(node)) node.forEach(walk);
    else if (isObject(node)) {
      if (node.type === 'REST') {
        const props = isObject(node.properties) ? node.properties : node;
        const id = Number(props.collectionId);
        if (props.collectionId !== undefined && props.collectionId !== null && Number.isFinite(id)) found.add(id);
      }
      Object.values(node).forEach(walk);
    }
  };
  walk(document);
  return [...found];
}

// The cached request list of a REST collection that the REST step reads.
export const restRequestsKey = (collectionId: number) => ['scenarioRestRequests', collectionId] as const;
