import { describe, expect, it } from 'vitest';
import {
  bestDropTarget,
  dropScore,
  convertBody,
  decodeBody,
  defaultHeaders,
  detectContentType,
  exportFileName,
  formatOf,
  importNameOf,
  prettyBody,
  readLenientJson,
  reindentMarkup,
  rowsFromUrl,
  scriptReportText,
  statusColor,
  storedResponseName,
  totals,
  canMove,
  delayMillis,
  answerSplit,
  delayForBackend,
  fieldText,
  PLACEHOLDER_FIELDS,
  placeholderTexts,
  requestPlaceholderKind,
  requestPlaceholders,
  withFieldText,
  urlFromRows,
  xmlToJson,
} from './restLogic';

const row = (key: string, value: string, enabled = true, description = '') => ({ key, value, enabled, description });

describe('query rows and the URL', () => {
  it('builds enabled rows from a typed URL and keeps the switch of a known row', () => {
    expect(rowsFromUrl('example.org/a?a=1&b=2', [])).toEqual([row('a', '1'), row('b', '2')]);
    const old = [row('a', '1', true, 'first'), row('b', '9', false, 'second')];
    expect(rowsFromUrl('http://h/?b=2&a=1', old)).toEqual([
      row('b', '2', false, 'second'),
      row('a', '1', true, 'first'),
    ]);
    expect(rowsFromUrl('http://[bad', [])).toEqual([]);
  });
  it('rebuilds the URL from the enabled rows, keeping a switched-off row out', () => {
    const rows = [row('a', '1'), row('b', '2', false)];
    expect(urlFromRows('http://h/p?a=1&b=2#top', rows)).toBe('http://h/p?a=1#top');
    expect(urlFromRows('http://h/p?a=1', [row('a', '1', false), row('', 'x')])).toBe('http://h/p');
    expect(urlFromRows('h/p', [row('q', 'a b')])).toBe('h/p?q=a b');
  });
});

describe('answer bodies', () => {
  it('decodes base64 in the charset of the content type before pretty-printing', () => {
    const cp1251 = btoa(String.fromCharCode(0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xcf, 0xf0, 0xe8, 0x22, 0x7d));
    const type = detectContentType({ 'Content-Type': 'application/json; charset=windows-1251' }, '');
    expect(type.params.charset).toBe('windows-1251');
    expect(prettyBody(cp1251, type)).toBe('{\n  "a": "При"\n}');
    expect(decodeBody(btoa('plain'))).toBe('plain');
    expect(decodeBody('not base64!')).toBe('not base64!');
  });
  it('guesses the type of an answer without a content type', () => {
    expect(detectContentType(undefined, '[1, 2]').type).toBe('application/json');
    expect(detectContentType({}, '{a: b}').type).toBe('application/json');
    expect(detectContentType({}, '<a><b/></a>').type).toBe('application/xml');
    expect(detectContentType({}, 'hello').type).toBe('text/plain');
    expect(formatOf('text/xml')).toBe('XML');
    expect(formatOf('text/html')).toBe('TEXT');
  });
  it('reads lenient JSON and refuses what is not JSON', () => {
    expect(readLenientJson('{name: alice, n: 3, ok: true, x: null}')).toEqual({
      ok: true,
      value: { name: 'alice', n: 3, ok: true, x: null },
    });
    expect(readLenientJson('{name: ').ok).toBe(false);
  });
  it('re-indents markup one piece per line', () => {
    expect(reindentMarkup('<a> <b>x</b><c/><input type="t"></a>')).toBe(
      '<a>\r\n\t<b>x</b>\r\n\t<c/>\r\n\t<input type="t">\r\n</a>\r\n',
    );
  });
});

describe('conversions', () => {
  it('turns a JSON array into items under "root"', () => {
    expect(convertBody('[1,2]', 'JSON', 'XML')).toEqual({
      text: '<root>\n  <root_item_0>1</root_item_0>\n  <root_item_1>2</root_item_1>\n</root>',
    });
    expect(convertBody('{"a":{"b":[],"c":"<&>"}}', 'JSON', 'XML').text).toBe(
      '<root>\n  <a>\n    <b/>\n    <c>&lt;&amp;&gt;</c>\n  </a>\n</root>',
    );
  });
  it('turns XML into JSON, unwrapping "root" and listing repeated children', () => {
    expect(xmlToJson('<root><a>1</a><b><c>x</c><c>y</c></b></root>')).toBe(
      JSON.stringify({ a: '1', b: { c: ['x', 'y'] } }, null, 2),
    );
    expect(JSON.parse(xmlToJson('<doc><a>1</a></doc>') ?? '')).toEqual({ doc: { a: '1' } });
  });
  it('fails visibly and keeps the body when the source does not read', () => {
    expect(convertBody('<a><b></a>', 'XML', 'JSON')).toEqual({ text: '<a><b></a>', error: true });
    expect(convertBody('{x', 'JSON', 'XML')).toEqual({ text: '{x', error: true });
    expect(convertBody('{"a": 1}', 'JSON', 'TEXT')).toEqual({ text: '{"a":1}' });
    expect(convertBody('<a>\n  <b>1</b>\n</a>', 'XML', 'TEXT')).toEqual({ text: '<a><b>1</b></a>' });
  });
});

describe('small rules', () => {
  it('colours statuses by class', () => {
    expect([200, 302, 404, 500, undefined].map(statusColor)).toEqual(['green', 'primary', 'orange', 'red', 'grey']);
  });
  it('names exports and imports', () => {
    expect(exportFileName('api.json', 'POSTMAN')).toBe('api.json');
    // A collection named after the file it came from is saved with its format's extension.
    expect(exportFileName('pets.yaml', 'POSTMAN')).toBe('pets.json');
    expect(exportFileName('pets.yaml', 'VORN')).toBe('pets.json');
    expect(exportFileName('pets.json', 'OPENAPI')).toBe('pets.yaml');
    expect(exportFileName('api', 'OPENAPI')).toBe('api.yaml');
    expect(exportFileName('api', 'VORN')).toBe('api.json');
    expect(importNameOf('shop.json')).toBe('shop');
    expect(importNameOf('shop.yaml')).toBe('shop.yaml');
  });
  it('writes the script report and the stored response name', () => {
    const t = (k: string) => k.split('.').pop() ?? k;
    expect(scriptReportText(undefined, t)).toBe('[INFO] notRun');
    // A switched-on script with an empty report was not run: never shown as passed.
    expect(scriptReportText({ enabled: true }, t)).toBe('[INFO] notRun');
    expect(scriptReportText({ result: { logs: ['a'], error: 'boom' } }, t)).toBe('a\n\n[ERROR]\nboom');
    expect(scriptReportText({ enabled: true, result: {} }, t)).toBe('[INFO] notRun');
    expect(storedResponseName('Get users', 1, 'Ответ')).toBe('Get users(2)');
    expect(storedResponseName('', 0, 'Ответ')).toBe('Ответ(1)');
  });
  it('lists the default headers of a send', () => {
    const rows = defaultHeaders(
      { type: 'BASIC', username: ' u ', password: 'p' },
      { type: 'RAW', content: 'x' },
      'XML',
      'host',
    );
    expect(rows).toContainEqual(['Authorization', `Basic ${btoa('u:p')}`]);
    expect(rows).toContainEqual(['Content-Type', 'application/xml']);
    expect(
      defaultHeaders({ type: 'NO_AUTH' }, { type: 'FILE', file: { fileName: 'a.CSV' } }, 'JSON', 'h'),
    ).toContainEqual(['Content-Type', 'text/csv']);
    expect(
      defaultHeaders(undefined, { type: 'RAW', content: '' }, 'JSON', 'h').some(([k]) => k === 'Content-Type'),
    ).toBe(false);
  });
});

describe('repeated send totals', () => {
  it('adds the delay per answer and leaves both times empty without durations', () => {
    expect(totals([{ duration: 10 }, { duration: 21 }], 100)).toEqual({ total: 231, average: 16 });
    expect(totals([{ duration: 0 }], 100)).toEqual({});
  });

  it('reads the delay the way the backend is sent it', () => {
    const cases: [string, number | undefined, string][] = [
      ['', 0, ''],
      ['250', 250, '250ms'],
      ['P00DT00H00M01S', 1000, '1000ms'],
      ['PT1.5S', 1500, '1500ms'],
      ['P1DT1M', 86_460_000, '86460000ms'],
      ['1m30s', 90_000, '90000ms'],
      ['500ms', 500, '500ms'],
      ['P', undefined, ''],
      ['soon', undefined, ''],
      ['1x', undefined, ''],
    ];
    for (const [text, ms, sent] of cases) {
      expect([text, delayMillis(text), delayForBackend(text)]).toEqual([text, ms, sent]);
    }
  });
});

describe('placeholders of a request', () => {
  it('finds both forms and tells their kind by field and place', () => {
    const url = 'http://h/:id/{{p}}?q={{v}}&port=8080';
    const found = requestPlaceholders(url);
    expect(found.map((p) => [p.name, requestPlaceholderKind('url', url, p)])).toEqual([
      ['id', 'path'],
      ['p', 'path'],
      ['v', 'query'],
    ]);
    const [p] = requestPlaceholders('Bearer {{token}}');
    expect(requestPlaceholderKind('authorization.token', 'Bearer {{token}}', p)).toBe('local');
    expect(requestPlaceholders('{{}} :1x { {a} }')).toEqual([]);
  });

  it('reads and writes each of the ten fields', () => {
    let r: Parameters<typeof fieldText>[0] = { url: 'u', body: { content: 'b' }, authorization: { token: 't' } };
    expect(placeholderTexts(r)).toEqual(['u', 'b', '', '', 't', '', '', '', '', '']);
    for (const f of PLACEHOLDER_FIELDS) r = withFieldText(r, f, `{{${f}}}`);
    expect(PLACEHOLDER_FIELDS.every((f) => fieldText(r, f) === `{{${f}}}`)).toBe(true);
  });
});

describe('moving by dragging', () => {
  it('refuses a move to the same place and a folder into its own sub-folder', () => {
    const folder = { kind: 'FOLDER' as const, id: 5, collectionId: 1, parentId: 2 };
    expect(canMove(folder, { collectionId: 1, parentId: 2, ancestors: [2] })).toBe(false);
    expect(canMove(folder, { collectionId: 1, parentId: 7, ancestors: [2, 5, 7] })).toBe(false);
    expect(canMove(folder, { collectionId: 1, parentId: 5, ancestors: [2, 5] })).toBe(false);
    expect(canMove(folder, { collectionId: 1, ancestors: [] })).toBe(true);
    expect(canMove(folder, { collectionId: 3, parentId: 2, ancestors: [2] })).toBe(true);
    const request = { kind: 'REQUEST' as const, id: 9, collectionId: 1 };
    expect(canMove(request, { collectionId: 1, ancestors: [] })).toBe(false);
    expect(canMove(request, { collectionId: 1, parentId: 2, ancestors: [2] })).toBe(true);
  });
});

describe('choosing the drop target', () => {
  const rect = (top: number, left = 0) => ({ left, top, height: 20 });
  it('scores by distance from the centre, weighted by kind near the left edge', () => {
    expect(dropScore('ITEM', { x: 10, y: 10 }, rect(0))).toBeCloseTo(0.6);
    expect(dropScore('FOLDER_ZONE', { x: 10, y: 10 }, rect(0))).toBe(8);
    expect(dropScore('FOLDER_ZONE', { x: 100, y: 10 }, rect(0))).toBeCloseTo(0.6);
    expect(dropScore('COLLECTION_ROW', { x: 56, y: 13 }, rect(0))).toBeCloseTo(3 / 4);
  });

  it('prefers a container near its left edge over a nearer item, but not far to the right', () => {
    const candidates = [
      { key: 'folder', kind: 'FOLDER_ROW' as const, rect: rect(0, 16) },
      { key: 'item', kind: 'ITEM' as const, rect: rect(20, 32) },
    ];
    // The pointer over the item's upper half, near the left: the folder wins (4/9 > 0.6/4).
    expect(bestDropTarget({ x: 40, y: 27 }, candidates)).toBe('folder');
    // Far right, both weigh 0.6: the nearer centre wins.
    expect(bestDropTarget({ x: 300, y: 27 }, candidates)).toBe('item');
    expect(bestDropTarget({ x: 0, y: 0 }, [])).toBe(undefined);
  });
});

describe('the split once an answer is shown', () => {
  it.each([
    [800, 200, ['30%', '70%']],
    [800, 320, ['40%', '60%']],
    [800, 600, ['50%', '50%']],
    [0, 200, ['80%', '20%']],
  ])('a height of %d with a form of %d px splits %j', (total, form, split) => {
    expect(answerSplit(total, form)).toEqual(split);
  });
});
