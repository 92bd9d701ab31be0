import { describe, expect, it, vi } from 'vitest';
import { beautify, looksLikeXml, tidyJava } from './beautify';
import { detectLanguage, editorHeight, editorText, rewriteJsonMarks } from './editorLogic';

describe('beautify', () => {
  it('JavaScript: width 80, two spaces, single quotes, semicolons, ES5 trailing commas, bare arrow parameter', async () => {
    const out = await beautify('const f = (x) => { return {a: "b", list: [1,2,3]} }', 'javascript');
    expect(out).toBe("const f = x => {\n  return { a: 'b', list: [1, 2, 3] };\n};\n");
  });

  it('HTML that is XML is formatted as XML', async () => {
    expect(looksLikeXml('<?xml version="1.0"?><a/>')).toBe(true);
    expect(looksLikeXml('<html><body></body></html>')).toBe(false);
    expect(await beautify('<order><id>1</id><item>x</item></order>', 'html')).toBe(
      '<order>\n  <id>1</id>\n  <item>x</item>\n</order>',
    );
  });

  it('SQL in the given dialect', async () => {
    expect(await beautify('select a,b from t where x=1', 'sql', 'postgresql')).toBe(
      'select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1',
    );
  });

  it('Java, then tidied', async () => {
    expect(await beautify('class A{void f(){int x=1;}}', 'java')).toBe(
      'class A {\n\n  void f() {\n    int x = 1;\n  }\n}',
    );
    expect(tidyJava('a\r\n   \r\n\r\n\r\nb  \n')).toBe('a\n\nb');
  });

  it('JSON that does not parse is left unchanged', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await beautify('{"a": ', 'json')).toBe('{"a": ');
    expect(warn.mock.calls[0][0]).toBe('Formatting failed for json, returning original code:');
    warn.mockRestore();
  });
});

describe('editor rules', () => {
  it.each([
    ['', undefined, 'plaintext'],
    ['<a/>', undefined, 'xml'],
    ['{"a": {{id}} }', undefined, 'json'],
    ['syntax = "proto3";', 'AVRO', 'json'],
    ['message A { string b = 1; }', undefined, 'protobuf'],
  ])('language of %j (schema %s) is %s', (text, schema, language) => {
    expect(detectLanguage(text, schema)).toBe(language);
  });

  it('shows objects as indented JSON, numbers as text, nothing as empty', () => {
    expect(editorText({ a: 1 })).toBe('{\n  "a": 1\n}');
    expect(editorText(5)).toBe('5');
    expect(editorText(undefined)).toBe('');
  });

  it.each([
    [{ resizable: true, draggedHeight: 50 }, 'x', 100],
    [{ resizable: true, draggedHeight: 900 }, 'x', 600],
    [{ resizable: true, draggedHeight: 900, resizeMax: 400 }, 'x', 400],
    [{ resizable: true, height: 160 }, 'x', 160],
    [{ resizable: true, height: 160, draggedHeight: 300 }, 'x', 300],
    [{ height: 250 }, 'x', 250],
    [{ fixedHeight: true }, '', 32 * 19],
    [{ fixedHeight: true }, 'a\nb\nc', 3 * 19],
    [{ fixedHeight: true, minLines: 5 }, 'a', 5 * 19],
    [{ fixedHeight: true, maxLines: 2 }, 'a\nb\nc', 2 * 19],
    [{}, 'x', 372],
  ])('height with %j', (options, text, height) => {
    expect(editorHeight(text, options)).toBe(height);
  });

  it('rewrites the two JSON messages, and drops them when placeholders cause them', () => {
    const marks = [
      { code: 513, message: 'Property expected' },
      { code: 0, message: 'End of file expected.' },
      { code: 3, message: 'Value expected' },
    ];
    expect(rewriteJsonMarks(marks, '{').map((m) => m.message.split('\n')[0])).toEqual([
      'Ожидается ключ',
      'Лишние символы после скобки',
      'Value expected',
    ]);
    expect(rewriteJsonMarks(marks, '{"a": {{x}} }')).toEqual([{ code: 3, message: 'Value expected' }]);
  });
});
