// The Kafka template form: read from a stored template, checked before saving, and written back.
import type { LocalParameter } from '../../../../redux/store';
import type { SerdeSuggestions } from './messageLogic';
import { parseHeaders, schemaErrors, schemaOf, tabbed } from './sendLogic';

export interface KafkaTemplateForm {
  name: string;
  key: string;
  content: string;
  headers: string;
  keySerde: string;
  valueSerde: string;
  params: LocalParameter[];
}

const text = (v: unknown) =>
  typeof v === 'string' ? v : v === undefined || v === null ? undefined : JSON.stringify(v);

export function kafkaTemplateForm(
  name: string,
  body: Record<string, unknown>,
  params: LocalParameter[],
): KafkaTemplateForm {
  // Templates stored by the earlier form keep their message text under "value".
  const content = text(body.content) ?? text(body.value);
  let headerObject: unknown = {};
  if (typeof body.headers === 'string') {
    const h = parseHeaders(body.headers);
    headerObject = h.ok ? h.value : {};
  } else if (body.headers && typeof body.headers === 'object') headerObject = body.headers;
  return {
    name,
    key: text(body.key) ?? '',
    content: content === undefined ? '' : tabbed(content),
    headers: JSON.stringify(headerObject, null, '\t'),
    keySerde: typeof body.keySerde === 'string' ? body.keySerde : 'String',
    valueSerde: typeof body.valueSerde === 'string' ? body.valueSerde : 'String',
    params,
  };
}

// Every failure: the key and content against the chosen serializers' schemas, the headers as
// JSON, the name as non-blank.
export function templateErrors(f: KafkaTemplateForm, serdes: SerdeSuggestions | undefined): string[] {
  const out = [
    ...schemaErrors('key', f.key, schemaOf(serdes?.key, f.keySerde)),
    ...schemaErrors('content', f.content, schemaOf(serdes?.value, f.valueSerde)),
  ].map((e) => e.message);
  if (!parseHeaders(f.headers).ok) out.push('Wrong header format');
  if (!f.name.trim()) out.push('Empty name');
  return out;
}

export function templateUpdate(f: KafkaTemplateForm, cluster: string, topic: string) {
  const h = parseHeaders(f.headers);
  return {
    name: f.name.trim(),
    queue: { name: topic, brokerName: cluster, brokerType: 'KAFKA', type: 'TOPIC' },
    template: {
      key: f.key,
      content: f.content,
      headers: h.ok ? h.value : {},
      keySerde: f.keySerde,
      valueSerde: f.valueSerde,
      type: 'KAFKA',
      paramsV1: f.params,
    },
  };
}
