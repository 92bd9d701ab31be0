// What the notification and action rows say: the arguments their texts are filled with.

export interface TaskError {
  taskName?: string;
  errorMessage?: string;
}

// "reasons" or "errors" of a scenario notification: a JSON list of {taskName, errorMessage}
// (backslashes removed first), each rendered as "N. task: message".
export function scenarioReasons(raw: string | undefined): string {
  if (!raw) return '';
  try {
    const parsed: unknown = JSON.parse(raw.replace(/\\/g, ''));
    if (!Array.isArray(parsed)) return raw;
    return (parsed as TaskError[]).map((e, i) => `${i + 1}. ${e.taskName ?? ''}: ${e.errorMessage ?? ''}`).join('\n');
  } catch {
    return raw;
  }
}

// The arguments of a notification's message: the comment as "Комментарий: …" or empty, the
// scenario lists read.
export function notificationArgs(
  subType: string | undefined,
  args: Record<string, unknown> | undefined,
  commentLine: (comment: string) => string,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(args ?? {})) out[k] = typeof v === 'string' ? v : JSON.stringify(v);
  out.comment = out.comment !== undefined && out.comment !== '' ? commentLine(out.comment) : '';
  if (subType === 'SCENARIO_FAILED' || subType === 'SCENARIO_CLEANED') {
    if (out.errors !== undefined) out.errors = scenarioReasons(out.errors);
    if (out.reasons !== undefined) out.reasons = scenarioReasons(out.reasons);
  }
  return out;
}

// SHARE_MESSAGES: one login takes the singular wording, more the plural one.
export function shareMessagesKey(logins: string | undefined): 'SHARE_MESSAGES' | 'SHARE_MESSAGES_MANY' {
  const n = (logins ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean).length;
  return n === 1 ? 'SHARE_MESSAGES' : 'SHARE_MESSAGES_MANY';
}

// A list's type filter: its types, the texts' prefix that names each one and the field's label.
export interface HistoryTypes {
  options: string[];
  textKey: string;
  labelKey: string;
}

export const NOTIFICATION_TYPES: HistoryTypes = {
  options: ['MESSAGES', 'TOPICS', 'BROKERS', 'TEMPLATES', 'SCENARIOS', 'CREDENTIALS', 'REST', 'KEYS', 'OTHER'],
  textKey: 'notificationTypes',
  labelKey: 'history.notificationType',
};

export const ACTION_TYPES: HistoryTypes = {
  options: [
    'BROKERS',
    'TEMPLATES',
    'MESSAGES',
    'MANAGEMENT',
    'SCENARIOS',
    'PROFILES',
    'REST',
    'CREDENTIALS',
    'PARAMETERS',
    'FEEDBACK',
  ],
  textKey: 'actionTypes',
  labelKey: 'history.actionType',
};

export const USER_LINK_SUBTYPES = new Set([
  'MESSAGE_SHARED',
  'TEMPLATE_SHARED',
  'TEMPLATES_SHARED',
  'NEW_BROKER_CREATED',
  'HTTP_REQUEST_SHARED',
  'SCENARIO_SHARED',
  'CREDENTIALS_SHARED',
]);
