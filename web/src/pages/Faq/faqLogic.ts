// FAQ search: filtering, which entries open, and the marked parts of a text.
import { answerText, type FaqEntry } from './faqEntries';

export const FIRST_COLUMN = 27;

export interface Shown {
  id: number;
  question: string;
  answer: string;
}

export function localized(entries: FaqEntry[], lang: 'ru' | 'en'): Shown[] {
  return entries.map((e) => ({ id: e.id, question: e[lang].question, answer: answerText(e[lang].steps) }));
}

// Empty search: all, in order. Else entries whose question (and, unless questions only, whose
// answer) contains the lower-cased text.
export function filterFaq(entries: Shown[], search: string, questionsOnly: boolean): Shown[] {
  const s = search.trim().toLowerCase();
  if (s === '') return entries;
  return entries.filter(
    (e) => e.question.toLowerCase().includes(s) || (!questionsOnly && e.answer.toLowerCase().includes(s)),
  );
}

// After a search in "question and answer" mode: the shown entries whose answer holds the text.
export function openedAfterSearch(shown: Shown[], search: string, questionsOnly: boolean): number[] | null {
  if (questionsOnly) return null;
  const s = search.trim().toLowerCase();
  if (s === '') return [];
  return shown.filter((e) => e.answer.toLowerCase().includes(s)).map((e) => e.id);
}

export function splitColumns<T>(list: T[]): [T[], T[]] {
  return [list.slice(0, FIRST_COLUMN), list.slice(FIRST_COLUMN)];
}

// The text cut into plain and marked parts; the search is taken literally, case ignored, and the
// marked parts keep their own case.
export function markParts(text: string, search: string): { text: string; marked: boolean }[] {
  const s = search.trim().toLowerCase();
  if (s === '') return [{ text, marked: false }];
  const lower = text.toLowerCase();
  const parts: { text: string; marked: boolean }[] = [];
  let at = 0;
  for (let i = lower.indexOf(s); i >= 0; i = lower.indexOf(s, i + s.length)) {
    if (i > at) parts.push({ text: text.slice(at, i), marked: false });
    parts.push({ text: text.slice(i, i + s.length), marked: true });
    at = i + s.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), marked: false });
  return parts;
}
