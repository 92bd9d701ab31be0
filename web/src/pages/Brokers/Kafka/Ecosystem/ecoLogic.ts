// Rules of the Schema Registry, Kafka Connect and ksqlDB screens that need no screen.

export const COMPATIBILITY_LEVELS = [
  'BACKWARD',
  'BACKWARD_TRANSITIVE',
  'FORWARD',
  'FORWARD_TRANSITIVE',
  'FULL',
  'FULL_TRANSITIVE',
  'NONE',
] as const;

// The levels a subject may change to: never its current one.
export const otherLevels = (current: string | undefined) => COMPATIBILITY_LEVELS.filter((l) => l !== current);

export const STRATEGIES = ['Topic Name', 'Topic + Record Name', 'Record Name', 'Custom'] as const;
export type Strategy = (typeof STRATEGIES)[number];
export const needsTopic = (s: string | undefined) => s === 'Topic Name' || s === 'Topic + Record Name';
export const needsRecord = (s: string | undefined) => s === 'Topic + Record Name' || s === 'Record Name';

// The record name of a schema: AVRO "name", JSON "title", PROTOBUF the first message.
export function recordName(schema: string, type: string): string {
  const lines = schema.split('\n');
  if (type === 'PROTOBUF') {
    for (const line of lines) {
      const m = /^message\s+(\w+)/.exec(line);
      if (m) return m[1];
    }
    return '';
  }
  const member = type === 'JSON' ? 'title' : 'name';
  const re = new RegExp(`^\\s*"${member}"\\s*:\\s*"([^"]*)"`);
  for (const line of lines) {
    const m = re.exec(line);
    if (m) return m[1];
  }
  return '';
}

export function subjectName(f: {
  strategy?: string;
  topic?: string;
  record?: string;
  custom?: string;
  part?: 'key' | 'value';
}): string {
  switch (f.strategy) {
    case 'Topic + Record Name':
      return f.topic && f.record ? `${f.topic}-${f.record}` : '';
    case 'Record Name':
      return f.record ?? '';
    case 'Topic Name':
      return f.topic ? `${f.topic}-${f.part ?? 'value'}` : '';
    case 'Custom':
      return f.custom?.trim() ?? '';
    default:
      return '';
  }
}

// "Создать" needs a schema and what the strategy takes (topic, record or name).
export function canCreateSubject(f: {
  strategy?: string;
  topic?: string;
  record?: string;
  custom?: string;
  schema?: string;
}): boolean {
  if (!f.strategy || !f.schema?.trim()) return false;
  if (needsTopic(f.strategy) && !f.topic) return false;
  if (needsRecord(f.strategy) && !f.record) return false;
  if (f.strategy === 'Custom' && !f.custom?.trim()) return false;
  return true;
}

// AVRO and JSON re-indented with two blanks (empty: "{}"); PROTOBUF as stored.
export function schemaDisplay(schema: string | undefined, type: string | undefined): string {
  if (type === 'PROTOBUF') return schema ?? '';
  if (!schema?.trim()) return '{}';
  try {
    return JSON.stringify(JSON.parse(schema), null, 2);
  } catch {
    return schema;
  }
}

export const highest = (versions: number[] | undefined) => (versions?.length ? Math.max(...versions) : undefined);

// ksqlDB query states.
export const QUERY_STATES: Record<string, string> = {
  RUNNING: 'Запущен',
  ERROR: 'Ошибка',
  UNRESPONSIVE: 'Не отвечает',
  PAUSED: 'Остановлен',
};
export const stateKey = (state: string | undefined) => (state && state in QUERY_STATES ? state : 'UNKNOWN');

// Tag colours: running blue, failed and error red, paused yellow, unassigned and unresponsive white.
export function stateColor(state: string | undefined): string {
  switch (state) {
    case 'RUNNING':
      return 'blue';
    case 'FAILED':
    case 'ERROR':
      return 'red';
    case 'PAUSED':
      return 'gold';
    default:
      return 'default';
  }
}

// Rows kept by a detail table's search: name or type (key or value) containing the text.
export function rowsMatching<T extends Record<string, unknown>>(rows: T[], search: string, keys: (keyof T)[]): T[] {
  const q = search.trim().toLowerCase();
  if (!q) return rows;
  return rows.filter((r) =>
    keys.some((k) =>
      String(r[k] ?? '')
        .toLowerCase()
        .includes(q),
    ),
  );
}

export const firstLine = (text: string | undefined) => (text ?? '').split('\n')[0];

// Connect configuration: "connector.class" always the plugin, empty values left out on create.
export function withPluginClass(config: Record<string, string>, className: string): Record<string, string> {
  return { ...config, 'connector.class': className };
}
export function withoutEmpty(config: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(config).filter(([, v]) => v !== '' && v !== undefined && v !== null));
}
export function parseConfig(text: string): Record<string, string> | undefined {
  try {
    const v = JSON.parse(text);
    if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, typeof x === 'string' ? x : JSON.stringify(x)]));
  } catch {
    return undefined;
  }
}

// The definition's members as the API names them (display_name, default_value).
export interface ConfigField {
  name?: string;
  display_name?: string;
  displayName?: string;
  required?: boolean;
  default_value?: string;
  defaultValue?: string;
  documentation?: string;
}
export const fieldLabel = (f: ConfigField) => f.display_name ?? f.displayName ?? f.name ?? '';
export const fieldDefault = (f: ConfigField) => f.default_value ?? f.defaultValue;
export interface ConfigGroup {
  group?: string;
  fields?: ConfigField[];
}
// Groups in reverse order of the definition.
export const shownGroups = (groups: ConfigGroup[] | undefined) => [...(groups ?? [])].reverse();

export const pluginsOfType = (
  plugins: { className?: string; type?: string }[] | undefined,
  type: string,
  search: string,
) =>
  (plugins ?? []).filter(
    (p) =>
      (p.type ?? '').toUpperCase() === type && (p.className ?? '').toLowerCase().includes(search.trim().toLowerCase()),
  );

// A ksqlDB query's answer as a table: the columns by name, each row's values mapped to them by
// position.
export interface QueryTable {
  columns: string[];
  rows: Record<string, unknown>[];
}
export interface KsqlQueryAnswer {
  columns?: { columnName?: string }[];
  rows?: { values?: unknown[] }[];
  error?: string;
}

export function queryTable(answer: KsqlQueryAnswer | undefined): QueryTable {
  const columns = (answer?.columns ?? []).map((c, i) => c.columnName || `#${i + 1}`);
  const rows = (answer?.rows ?? []).map((r) => Object.fromEntries(columns.map((c, i) => [c, r.values?.[i]])));
  return { columns, rows };
}

// The text of the error ksqlDB answered: its "message" when the answer is its JSON error, else as
// it came.
export function queryError(error: string | undefined): string | undefined {
  if (error === undefined) return undefined;
  try {
    const v: unknown = JSON.parse(error);
    if (v && typeof v === 'object' && typeof (v as { message?: unknown }).message === 'string')
      return (v as { message: string }).message;
  } catch {
    // not JSON: shown as it came
  }
  return error.trim() || error;
}
