// The send form's rules: defaults from a template or the serializer suggestions, the checks
// before sending, and the request.
import type { LocalParameter } from '../../../../redux/store';
import { sendInterval } from '../../../../lib/utils/duration';
import { sampleText, validateJson } from './jsonSchema';
import type { Serde, SerdeSuggestions } from './messageLogic';

export interface SendForm {
  partition: number;
  keySerde?: string;
  valueSerde?: string;
  key: string;
  content: string;
  headers: string;
}

export interface FormError {
  field: string;
  message: string;
  detail?: string;
}

export interface KafkaTemplateBody {
  key?: string | null;
  content?: string | null;
  headers?: Record<string, string> | null;
  keySerde?: string;
  valueSerde?: string;
  params?: LocalParameter[];
  paramsV1?: LocalParameter[];
}

// JSON text re-indented with tabs; any other text as it is.
export function tabbed(text: string | null | undefined): string {
  if (text === null || text === undefined) return '';
  try {
    return JSON.stringify(JSON.parse(text), null, '\t');
  } catch {
    return text;
  }
}

export const preferredSerde = (list: Serde[] | undefined) => list?.find((s) => s.preferred) ?? list?.[0];

export function sendDefaults(
  partitions: number[],
  serdes: SerdeSuggestions | undefined,
  template?: KafkaTemplateBody,
): SendForm {
  const keySerde = preferredSerde(serdes?.key);
  const valueSerde = preferredSerde(serdes?.value);
  return {
    partition: partitions[0] ?? 0,
    keySerde: template?.keySerde ?? keySerde?.name,
    valueSerde: template?.valueSerde ?? valueSerde?.name,
    key: template?.key ?? sampleText(keySerde?.schema),
    content: template?.content != null ? tabbed(template.content) : sampleText(valueSerde?.schema),
    headers: template?.headers ? JSON.stringify(template.headers, null, '\t') : '{}',
  };
}

export const schemaOf = (list: Serde[] | undefined, name: string | undefined) =>
  list?.find((s) => s.name === name)?.schema;

// The schema check of one field; "key" and "content" name the fields.
export function schemaErrors(field: 'key' | 'content', text: string, schemaText: string | undefined): FormError[] {
  if (!text || !schemaText) return [];
  let schema: Record<string, unknown>;
  try {
    schema = JSON.parse(schemaText);
  } catch {
    return [{ field, message: `Error in parsing the "${field}" field schema` }];
  }
  if (schema && schema.type === 'string') return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [{ field, message: `Error in parsing the "${field}" field value` }];
  }
  const prefix = field === 'key' ? 'Key ' : 'Content ';
  return validateJson(schema, value).map((v) => ({
    field,
    message: prefix + (v.path && v.path !== '/' ? `${v.path} ` : '') + v.message,
  }));
}

export function parseHeaders(
  text: string,
): { ok: true; value: Record<string, string> } | { ok: false; detail: string; notObject?: boolean } {
  let v: unknown;
  try {
    v = JSON.parse(text.trim() === '' ? '{}' : text);
  } catch (e) {
    return { ok: false, detail: e instanceof Error ? e.message : String(e) };
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return { ok: false, detail: '', notObject: true };
  return {
    ok: true,
    value: Object.fromEntries(Object.entries(v).map(([k, x]) => [k, typeof x === 'string' ? x : JSON.stringify(x)])),
  };
}

export function validateSend(form: SendForm, serdes: SerdeSuggestions | undefined, notObjectText: string): FormError[] {
  const errors = [
    ...schemaErrors('key', form.key, schemaOf(serdes?.key, form.keySerde)),
    ...schemaErrors('content', form.content, schemaOf(serdes?.value, form.valueSerde)),
  ];
  const h = parseHeaders(form.headers);
  if (!h.ok) {
    errors.push(
      h.notObject
        ? { field: 'headers', message: notObjectText }
        : { field: 'headers', message: 'Неверный формат JSON в поле "headers"', detail: h.detail },
    );
  }
  return errors;
}

export function errorLines(errors: FormError[]): string[] {
  return errors.map((e) => `${e.field}: ${e.message}${e.detail ? ` (${e.detail})` : ''}`);
}

// A "DEFAULT" parameter takes the global one of the same key.
export function withGlobals(params: LocalParameter[], globals: { key?: string; value?: unknown }[]): LocalParameter[] {
  return params.map((p) => {
    if (p.value?.type !== 'DEFAULT') return p;
    const g = globals.find((x) => x.key === p.key);
    return g ? { key: p.key, value: g.value as LocalParameter['value'] } : p;
  });
}

export function sendRequest(
  topic: string,
  form: SendForm,
  params: LocalParameter[],
  repeat: { iteration?: number | null; interval?: string },
): Record<string, unknown> {
  const h = parseHeaders(form.headers);
  const wait = sendInterval(repeat.interval ?? '');
  return {
    key: form.key === '' ? null : form.key,
    content: form.content === '' ? null : form.content,
    headers: h.ok ? h.value : {},
    partition: form.partition ?? 0,
    keySerde: form.keySerde,
    valueSerde: form.valueSerde,
    type: 'KAFKA',
    params,
    ...(repeat.iteration ? { iteration: repeat.iteration } : {}),
    ...(wait ? { interval: wait } : {}),
    topic,
  };
}
