import { describe, expect, it } from 'vitest';
import { kafkaTemplateForm, templateErrors, templateUpdate } from './templateForm';

describe('Kafka template form', () => {
  it('reads a stored template: content tab-indented, headers as JSON, serdes "String" when absent', () => {
    const f = kafkaTemplateForm('t', { key: 'k', content: '{"a":1}', headers: { h: 'v' } }, []);
    expect(f).toMatchObject({
      key: 'k',
      content: '{\n\t"a": 1\n}',
      headers: '{\n\t"h": "v"\n}',
      keySerde: 'String',
      valueSerde: 'String',
    });
    expect(kafkaTemplateForm('t', { value: 'plain' }, []).content).toBe('plain');
    expect(kafkaTemplateForm('t', {}, []).headers).toBe('{}');
  });
  it('collects every failure before saving', () => {
    const serdes = { value: [{ name: 'SR', schema: '{"type":"object","required":["id"]}' }] };
    const f = { ...kafkaTemplateForm(' ', {}, []), content: '{}', valueSerde: 'SR', headers: '[' };
    expect(templateErrors(f, serdes)).toEqual([
      "Content must have required property 'id'",
      'Wrong header format',
      'Empty name',
    ]);
  });
  it('writes the trimmed name, the topic queue and the parsed headers', () => {
    const u = templateUpdate(
      { ...kafkaTemplateForm(' n ', { headers: { a: 'b' } }, [{ key: 'p', value: { type: 'DEFAULT' } }]) },
      'c',
      'topic',
    );
    expect(u.name).toBe('n');
    expect(u.queue).toEqual({ name: 'topic', brokerName: 'c', brokerType: 'KAFKA', type: 'TOPIC' });
    expect(u.template).toMatchObject({
      headers: { a: 'b' },
      type: 'KAFKA',
      paramsV1: [{ key: 'p', value: { type: 'DEFAULT' } }],
    });
  });
});
