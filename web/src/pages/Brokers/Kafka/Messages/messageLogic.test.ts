import { describe, expect, it } from 'vitest';
import { sampleOf } from './jsonSchema';
import {
  addressDate,
  applyFilter,
  filterErrors,
  keepMessage,
  messagesRequest,
  pageOf,
  readAddressDate,
  readLiveReply,
  sharedMessageLink,
  ruPluralIndex,
  tooLargeToShow,
  valueAtPath,
  withoutPreview,
  type TopicMessage,
} from './messageLogic';
import { parseHeaders, schemaErrors, validateSend } from './sendLogic';
import { canHide, columnStates, withColumns, KAFKA_MESSAGE_COLUMNS } from './tableSettings';

describe('kept messages', () => {
  it('keeps the latest 500 of 600 appended, and drops the newest when put at the front', () => {
    let list: TopicMessage[] = [];
    for (let i = 0; i < 600; i++) list = keepMessage(list, { offset: i });
    expect(list).toHaveLength(500);
    expect([list[0].offset, list[499].offset]).toEqual([100, 599]);
    const front = keepMessage(list, { offset: -1 }, true);
    expect([front[0].offset, front.at(-1)?.offset, front.length]).toEqual([-1, 598, 500]);
  });
});

describe('filter in the address', () => {
  const form = { seekType: 'OFFSET', partitions: [0, 1, 2], fromOffset: 1, toOffset: 4 };
  it('leaves "partitions" out when all are chosen and writes the chosen ones otherwise', () => {
    const all = applyFilter(new URLSearchParams('page=3&fromDate=x'), form, [0, 1, 2]);
    expect(all.has('partitions')).toBe(false);
    expect([all.get('page'), all.get('fromOffset'), all.get('toOffset'), all.has('fromDate')]).toEqual([
      '1',
      '1',
      '4',
      false,
    ]);
    expect(applyFilter(new URLSearchParams(), { ...form, partitions: [2, 0] }, [0, 1, 2]).get('partitions')).toBe(
      '0,2',
    );
  });
  it('sends the filter members only while the filter is shown', () => {
    const p = new URLSearchParams('page=2&limit=5&partitions=1&fromOffset=3&fromDate=01-02-2026 03:04:05&q=x');
    expect(messagesRequest(p, false)).toEqual({
      limit: 5,
      page: 2,
      searchDepth: 5000,
      seekDirection: 'FORWARD',
      search: 'x',
    });
    const shown = messagesRequest(p, true);
    expect([shown.partitions, shown.fromOffset, shown.fromDate]).toEqual([
      '1',
      3,
      new Date(2026, 1, 1, 3, 4, 5).toISOString(),
    ]);
  });
  it('writes and reads times as day-month-year and a clock', () => {
    const d = new Date(2026, 0, 9, 7, 5, 3);
    expect(addressDate(d)).toBe('09-01-2026 07:05:03');
    expect(readAddressDate(addressDate(d))?.getTime()).toBe(d.getTime());
    expect(readAddressDate('31-02-2026 00:00:00')).toBeUndefined();
  });
  it.each([
    [{ fromOffset: -1 }, { from: 'belowZero' }],
    [
      { fromOffset: 5, toOffset: 2 },
      { from: 'offsetFromAfterTo', to: 'offsetToBeforeFrom' },
    ],
    [{ fromOffset: 2, toOffset: 2 }, {}],
  ])('checks offsets %j', (patch, errors) => {
    expect(filterErrors({ seekType: 'OFFSET', partitions: [], ...patch })).toEqual(errors);
  });
  it('refuses a from time after the to time', () => {
    expect(filterErrors({ seekType: 'TIMESTAMP', partitions: [], fromDate: new Date(2), toDate: new Date(1) })).toEqual(
      {
        from: 'dateFromAfterTo',
        to: 'dateToBeforeFrom',
      },
    );
  });
});

describe('previews and sizes', () => {
  it.each([
    ['{"a":{"b":[1,{"c":"x"}]}}', 'a.b[1].c', 'x'],
    ['{"a":[5]}', 'a[0]', 5],
    ['not json', 'a', undefined],
    ['{"a":null}', 'a.b', undefined],
  ])('reads %s at %s', (text, path, want) => expect(valueAtPath(text, path)).toEqual(want));
  it('deletes every pair sharing the field or the path', () => {
    const list = [
      { field: 'a', path: 'x' },
      { field: 'b', path: 'x' },
      { field: 'a', path: 'y' },
      { field: 'c', path: 'z' },
    ];
    expect(withoutPreview(list, list[0])).toEqual([{ field: 'c', path: 'z' }]);
  });
  it('shows a value of exactly 1 MiB and not one byte more, counted in UTF-8', () => {
    expect(tooLargeToShow('a'.repeat(1048576))).toBe(false);
    expect(tooLargeToShow('a'.repeat(1048577))).toBe(true);
    expect(tooLargeToShow('я'.repeat(524289))).toBe(true);
  });
  it.each([
    [1, 0],
    [3, 1],
    [5, 2],
    [11, 2],
    [21, 0],
    [112, 2],
    [104, 1],
  ])('plural form of %i is %i', (n, form) => expect(ruPluralIndex(n)).toBe(form));
});

describe('shared message link', () => {
  it('names the message and "String" for missing serdes', () => {
    const link = sharedMessageLink('c 1', 't', { offset: 5, partition: 2, valueSerde: 'Int32' });
    expect(link).toBe(
      '/sharedMessage?clusterName=c+1&topicName=t&offset=5&partition=2&keySerde=String&valueSerde=Int32',
    );
  });
});

describe('live reply', () => {
  it.each([
    ['{"topic":"/user/queue/kafka/a"}', { topic: '/user/queue/kafka/a' }],
    ['{"error":"no broker"}', { error: 'no broker' }],
    ['{}', { error: 'topic отсутствует в ответе' }],
  ])('reads %s', (body, want) => expect(readLiveReply(body)).toEqual(want));
});

describe('send checks', () => {
  const schema = JSON.stringify({
    type: 'object',
    required: ['id'],
    properties: { id: { type: 'integer' }, tag: { type: 'string' } },
    additionalProperties: false,
  });
  it.each([
    ['{"id": 1}', []],
    ['{"id": "x"}', ['Content /id must be integer']],
    [
      '{"tag": "t", "more": 1}',
      ["Content must have required property 'id'", "Content must NOT have additional property 'more'"],
    ],
    ['{', ['Error in parsing the "content" field value']],
  ])('checks content %s against the schema', (text, messages) => {
    expect(schemaErrors('content', text, schema).map((e) => e.message)).toEqual(messages);
  });
  it('accepts anything for a string schema, refuses a schema that does not parse, and skips empty text', () => {
    expect(schemaErrors('key', 'plain', '{"type":"string"}')).toEqual([]);
    expect(schemaErrors('key', 'x', '{')[0].message).toBe('Error in parsing the "key" field schema');
    expect(schemaErrors('key', '', '{')).toEqual([]);
  });
  it('refuses headers that are a list or do not parse', () => {
    expect(parseHeaders('[]')).toMatchObject({ ok: false, notObject: true });
    const errors = validateSend({ partition: 0, key: '', content: '', headers: '{' }, undefined, 'not object');
    expect(errors[0]).toMatchObject({ field: 'headers', message: 'Неверный формат JSON в поле "headers"' });
    expect(errors[0].detail).toBeTruthy();
  });
  it('generates optional properties and no additional ones', () => {
    expect(
      sampleOf({
        type: 'object',
        required: ['a'],
        properties: { a: { type: 'integer' }, b: { type: 'string' } },
        additionalProperties: { type: 'number' },
      }),
    ).toEqual({ a: 0, b: 'string' });
  });
});

describe('table settings', () => {
  it('stores widths and visibility under the kind and reads them back', () => {
    const cols = columnStates([], 'K', KAFKA_MESSAGE_COLUMNS).map((c) =>
      c.name === 'key' ? { ...c, width: 210.4, visible: false } : c,
    );
    const entries = withColumns([{ type: 'OTHER' }, { type: 'K', columns: [] }], 'K', cols);
    expect(entries.map((e) => e.type)).toEqual(['OTHER', 'K']);
    expect(columnStates(entries, 'K', KAFKA_MESSAGE_COLUMNS).find((c) => c.name === 'key')).toEqual({
      name: 'key',
      width: 210,
      visible: false,
    });
  });
  it('keeps at least three columns with the action column', () => {
    const two = columnStates([], 'K', KAFKA_MESSAGE_COLUMNS).map((c, i) => ({ ...c, visible: i < 2 }));
    expect(canHide(two)).toBe(true);
    expect(canHide(two.map((c, i) => ({ ...c, visible: i < 1 })))).toBe(false);
  });
});

describe('a page of the messages read', () => {
  const read = Array.from({ length: 23 }, (_, i) => i);
  it.each([
    [1, 20, 0, 20, true],
    [2, 20, 20, 3, false],
    [3, 20, 0, 0, false],
    [1, 25, 0, 23, false],
    [4, 5, 15, 5, true],
    [0, 5, 0, 5, true],
  ])('page %d of %d rows starts at %d with %d rows, more after it: %s', (page, limit, first, count, more) => {
    const got = pageOf(read, page, limit);
    expect([got.rows[0] ?? 0, got.rows.length, got.more]).toEqual([first, count, more]);
  });
});
