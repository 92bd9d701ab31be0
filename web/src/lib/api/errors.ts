// Turns request failures into user messages.
import i18n from '../i18n';
import { toast } from '../toast';
import { ResponseError } from './runtime';

export interface ErrorToast {
  key?: string;
  title: string;
  text: string;
}

export interface FailureRecord {
  status?: number;
  statusText?: string;
  url?: string;
  message?: string;
}

export function isForbidden(error: unknown): boolean {
  return error instanceof ResponseError && error.response.status === 403;
}

async function readJsonBody(response: Response): Promise<Record<string, unknown> | undefined> {
  try {
    const parsed: unknown = JSON.parse(await response.clone().text());
    return parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

const genericText = () => i18n.t('anErrorOccured');

// A status as the interface's language says it ("409 Конфликт"), never the server's English phrase.
export function statusTitle(status: number): string {
  return `${status} ${i18n.t(`httpStatus.${status}`, { defaultValue: i18n.t('httpStatus.other') })}`;
}

// What the backend said about a failure: its "message", else its "error".
export function backendText(body: Record<string, unknown> | undefined): string | undefined {
  for (const member of [body?.message, body?.error]) if (typeof member === 'string' && member !== '') return member;
  return undefined;
}

// The toast for a failure, or 'forbidden' for a refused request (shown as the forbidden page).
export async function describeError(error: unknown): Promise<ErrorToast | 'forbidden'> {
  if (error instanceof ResponseError) {
    const { response } = error;
    if (response.status === 403) return 'forbidden';
    const body = await readJsonBody(response);
    const code = body?.errorCode;
    const path = body?.path;
    const title = typeof code === 'string' && code !== '' ? code : statusTitle(response.status);
    let text = backendText(body) ?? genericText();
    if (path !== undefined && path !== null && path !== '') text += `\n${String(path)}`;
    return { key: response.url || undefined, title, text };
  }
  const message = error instanceof Error ? error.message : error != null ? String(error) : '';
  return { title: i18n.t('error'), text: message || genericText() };
}

// Reports a failure as an error toast. A refused request is rethrown for the error boundary.
export async function reportError(error: unknown): Promise<void> {
  const described = await describeError(error);
  if (described === 'forbidden') {
    forbiddenSignal.raise(error);
    return;
  }
  toast.error(described.title, described.text, described.key);
}

export async function failureRecord(error: unknown): Promise<FailureRecord> {
  if (error instanceof ResponseError) {
    const body = await readJsonBody(error.response);
    return {
      status: error.response.status,
      statusText: error.response.statusText,
      url: error.response.url,
      message: backendText(body),
    };
  }
  return { message: error instanceof Error ? error.message : String(error) };
}

// A refused request anywhere (a read or a write) shows the forbidden page through the frame's
// error boundary, which listens here.
type ForbiddenListener = (error: unknown) => void;
const forbiddenListeners = new Set<ForbiddenListener>();
export const forbiddenSignal = {
  raise(error: unknown) {
    forbiddenListeners.forEach((l) => l(error));
  },
  subscribe(listener: ForbiddenListener) {
    forbiddenListeners.add(listener);
    return () => {
      forbiddenListeners.delete(listener);
    };
  },
};
