// Monaco, bundled with the interface: its workers, the two themes and the interface's own
// tokenisers. Loaded only by the editor's chunk.
import * as monaco from 'monaco-editor';
import EditorWorker from 'monaco-editor/editor/editor.worker.js?worker';
import CssWorker from 'monaco-editor/language/css/css.worker.js?worker';
import HtmlWorker from 'monaco-editor/language/html/html.worker.js?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker.js?worker';
import TsWorker from 'monaco-editor/language/typescript/ts.worker.js?worker';
import { errorHandler } from 'monaco-editor/base/common/errors';
import { dropAnswersForClosedEditors } from './closedEditors';

declare global {
  interface Window {
    MonacoEnvironment?: monaco.Environment;
  }
}

const PLACEHOLDER = /\{\{[^{}]+\}\}/;

export const SQL_KEYWORDS = [
  'SELECT',
  'FROM',
  'WHERE',
  'AND',
  'OR',
  'NOT',
  'INSERT',
  'INTO',
  'VALUES',
  'UPDATE',
  'SET',
  'DELETE',
  'CREATE',
  'TABLE',
  'DROP',
  'ALTER',
  'ADD',
  'JOIN',
  'LEFT',
  'RIGHT',
  'INNER',
  'OUTER',
  'FULL',
  'ON',
  'AS',
  'GROUP',
  'BY',
  'ORDER',
  'HAVING',
  'LIMIT',
  'OFFSET',
  'DISTINCT',
  'UNION',
  'ALL',
  'IN',
  'IS',
  'NULL',
  'LIKE',
  'BETWEEN',
  'EXISTS',
  'CASE',
  'WHEN',
  'THEN',
  'ELSE',
  'END',
];

const SQL_SNIPPETS: { label: string; text: string }[] = [
  { label: 'select', text: 'SELECT ${1:*}\nFROM ${2:table}\nWHERE ${3:condition};' },
  { label: 'select-join', text: 'SELECT ${1:a.*}\nFROM ${2:table_a} a\nJOIN ${3:table_b} b ON ${4:a.id = b.a_id};' },
  { label: 'select-group', text: 'SELECT ${1:column}, COUNT(*)\nFROM ${2:table}\nGROUP BY ${1:column};' },
  { label: 'insert', text: 'INSERT INTO ${1:table} (${2:columns})\nVALUES (${3:values});' },
  { label: 'insert-select', text: 'INSERT INTO ${1:target} (${2:columns})\nSELECT ${2:columns}\nFROM ${3:source};' },
  { label: 'update', text: 'UPDATE ${1:table}\nSET ${2:column} = ${3:value}\nWHERE ${4:condition};' },
  { label: 'delete', text: 'DELETE FROM ${1:table}\nWHERE ${2:condition};' },
];

let ready = false;

export function setupMonaco(): typeof monaco {
  if (ready) return monaco;
  ready = true;
  errorHandler.unexpectedErrorHandler = dropAnswersForClosedEditors(errorHandler.unexpectedErrorHandler);
  window.MonacoEnvironment = {
    getWorker(_id: string, label: string) {
      if (label === 'json') return new JsonWorker();
      if (label === 'css' || label === 'scss' || label === 'less') return new CssWorker();
      if (label === 'html' || label === 'handlebars' || label === 'razor') return new HtmlWorker();
      if (label === 'typescript' || label === 'javascript') return new TsWorker();
      return new EditorWorker();
    },
  };

  // Scripts hold %{name} placeholders that are replaced before they run, so the JavaScript
  // language service's own checks would mark every one: the script rules are the scripts' checks.
  monaco.typescript.javascriptDefaults.setDiagnosticsOptions({ noSemanticValidation: true, noSyntaxValidation: true });

  monaco.editor.defineTheme('vorn-light', {
    base: 'vs',
    inherit: true,
    rules: [{ token: 'placeholder', foreground: 'A35F00', fontStyle: 'bold' }],
    colors: {},
  });
  monaco.editor.defineTheme('vorn-dark', {
    base: 'vs-dark',
    inherit: true,
    rules: [{ token: 'placeholder', foreground: 'FFB86C', fontStyle: 'bold' }],
    colors: {},
  });

  monaco.languages.setMonarchTokensProvider('protobuf', {
    keywords: ['message', 'enum', 'repeated', 'optional', 'required', 'oneof', 'package', 'syntax', 'import', 'map'],
    tokenizer: {
      root: [
        [PLACEHOLDER, 'placeholder'],
        [/[a-zA-Z_]\w*/, { cases: { '@keywords': 'keyword', '@default': 'identifier' } }],
        [/"([^"\\]|\\.)*"/, 'string'],
        [/\/\/.*$/, 'comment'],
        [/\d+/, 'number'],
      ],
    },
  });

  monaco.languages.setMonarchTokensProvider('json', {
    tokenizer: {
      root: [
        [PLACEHOLDER, 'placeholder'],
        [/"(?:[^"\\{]|\\.|\{(?!\{))*"(?=\s*:)/, 'type'],
        [/"/, { token: 'string', next: '@string' }],
        [/-?\d+(\.\d+)?([eE][-+]?\d+)?/, 'number'],
        [/\b(true|false|null)\b/, 'keyword'],
        [/[{}[\],:]/, 'delimiter'],
      ],
      string: [
        [PLACEHOLDER, 'placeholder'],
        [/[^"\\{]+/, 'string'],
        [/\\./, 'string.escape'],
        [/\{/, 'string'],
        [/"/, { token: 'string', next: '@pop' }],
      ],
    },
  });

  monaco.languages.setMonarchTokensProvider('sql', {
    ignoreCase: true,
    keywords: SQL_KEYWORDS,
    tokenizer: {
      root: [
        [/--.*$/, 'comment'],
        [/\/\*/, { token: 'comment', next: '@comment' }],
        [/:[A-Za-z_]\w*/, 'placeholder'],
        [/[a-zA-Z_]\w*/, { cases: { '@keywords': 'keyword', '@default': 'identifier' } }],
        [/'([^'\\]|\\.)*'/, 'string'],
        [/\d+(\.\d+)?/, 'number'],
      ],
      comment: [
        [/\*\//, { token: 'comment', next: '@pop' }],
        [/./, 'comment'],
      ],
    },
  });

  monaco.languages.registerCompletionItemProvider('sql', {
    provideCompletionItems(model, position) {
      const word = model.getWordUntilPosition(position);
      const range = new monaco.Range(position.lineNumber, word.startColumn, position.lineNumber, word.endColumn);
      return {
        suggestions: [
          ...SQL_KEYWORDS.map((k) => ({
            label: k,
            kind: monaco.languages.CompletionItemKind.Keyword,
            insertText: k,
            range,
          })),
          ...SQL_SNIPPETS.map((s) => ({
            label: s.label,
            kind: monaco.languages.CompletionItemKind.Snippet,
            insertText: s.text,
            insertTextRules: monaco.languages.CompletionItemInsertTextRule.InsertAsSnippet,
            range,
          })),
        ],
      };
    },
  });
  return monaco;
}

export { monaco };
