// Pure rules of the code editor: language detection, height, defaults and JSON error texts.
import { hasPlaceholders, isJsonWithPlaceholders } from '../../../lib/utils/placeholders';

export type EditorLanguage = 'protobuf' | 'json' | 'sql' | 'xml' | 'html' | 'javascript' | 'java' | 'plaintext';

export const EDITOR_LANGUAGES: EditorLanguage[] = [
  'protobuf',
  'json',
  'sql',
  'xml',
  'html',
  'javascript',
  'java',
  'plaintext',
];

// Objects as JSON indented by two spaces, numbers as text, nothing as empty.
export function editorText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value, null, 2);
}

export function detectLanguage(text: string, schemaType?: string | null): EditorLanguage {
  if (text === '') return 'plaintext';
  if (text.startsWith('<')) return 'xml';
  if (schemaType === 'JSON' || schemaType === 'AVRO' || isJsonWithPlaceholders(text)) return 'json';
  return 'protobuf';
}

export const LINE_HEIGHT_PX = 19;
export const EMPTY_LINES = 32;
export const DEFAULT_HEIGHT_PX = 372;
export const RESIZE_MIN_PX = 100;
export const RESIZE_MAX_PX = 600;

export interface HeightOptions {
  resizable?: boolean;
  draggedHeight?: number;
  height?: number | string;
  fixedHeight?: boolean;
  minLines?: number;
  maxLines?: number;
  // The greatest height a resizable editor can be dragged to (RESIZE_MAX_PX when not given).
  resizeMax?: number;
}

export function editorHeight(text: string, o: HeightOptions): number | string {
  // A resizable editor starts at its given height until it is dragged.
  if (o.resizable) {
    const start = typeof o.height === 'number' ? o.height : DEFAULT_HEIGHT_PX;
    return Math.min(o.resizeMax ?? RESIZE_MAX_PX, Math.max(RESIZE_MIN_PX, o.draggedHeight ?? start));
  }
  if (o.height !== undefined) return o.height;
  if (o.fixedHeight) {
    let lines = text === '' ? EMPTY_LINES : text.split('\n').length;
    if (o.minLines !== undefined) lines = Math.max(lines, Math.max(1, o.minLines));
    if (o.maxLines !== undefined) lines = Math.min(lines, Math.max(1, o.maxLines));
    return lines * LINE_HEIGHT_PX;
  }
  return DEFAULT_HEIGHT_PX;
}

export function editorOptions(text: string, readOnly: boolean, readOnlyMessage: string) {
  const placeholders = hasPlaceholders(text);
  return {
    tabSize: 2,
    fontSize: 16,
    fontFamily: "'Roboto Mono Variable', ui-monospace, monospace",
    wordWrap: 'on' as const,
    minimap: { enabled: false },
    automaticLayout: true,
    lineNumbersMinChars: 3,
    scrollbar: {
      verticalScrollbarSize: 10,
      horizontalScrollbarSize: 10,
      verticalSliderSize: 8,
      horizontalSliderSize: 8,
    },
    scrollBeyondLastLine: false,
    renderLineHighlight: 'all' as const,
    cursorSmoothCaretAnimation: 'on' as const,
    smoothScrolling: true,
    fixedOverflowWidgets: true,
    readOnly,
    readOnlyMessage: { value: readOnlyMessage },
    ...(placeholders
      ? {
          matchBrackets: 'never' as const,
          occurrencesHighlight: 'off' as const,
          selectionHighlight: false,
          bracketPairColorization: { enabled: false },
          guides: { bracketPairs: false, indentation: true },
        }
      : {}),
  };
}

export const VIEWER_OPTIONS = {
  renderWhitespace: 'none' as const,
  renderControlCharacters: false,
  folding: true,
  foldingStrategy: 'indentation' as const,
  showFoldingControls: 'always' as const,
  maxTokenizationLineLength: 20000,
  dragAndDrop: false,
  links: false,
  contextmenu: false,
  quickSuggestions: false,
  suggestOnTriggerCharacter: false,
  parameterHints: { enabled: false },
  hover: { enabled: 'off' as const },
  renderLineHighlight: 'none' as const,
  renderValidationDecorations: 'off' as const,
  codeLens: false,
};

export interface JsonMark {
  code?: number | string;
  message: string;
}

// The JSON parser's messages replaced by the interface's own; marks caused by placeholders dropped.
export function rewriteJsonMarks<T extends JsonMark>(marks: T[], text: string): T[] {
  const placeholders = hasPlaceholders(text);
  const out: T[] = [];
  for (const m of marks) {
    const code = Number(m.code);
    const isKey = code === 513;
    const isTrailing = code === 0 && /end of file expected/i.test(m.message);
    if ((isKey || isTrailing) && placeholders) continue;
    if (isKey) {
      out.push({
        ...m,
        message:
          'Ожидается ключ\nИмя поля должно быть в двойных кавычках перед двоеточием. Проверьте запятые и синтаксис',
      });
    } else if (isTrailing) {
      out.push({
        ...m,
        message:
          'Лишние символы после скобки\nПосле закрывающей фигурной или квадратной скобки не должно быть текста. Удалите лишние символы',
      });
    } else out.push(m);
  }
  return out;
}
