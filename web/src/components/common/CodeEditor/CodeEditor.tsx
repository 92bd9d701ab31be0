// The code editor and its read-only viewer. Monaco loads on first use, in its own chunk.
import { Skeleton } from 'antd';
import { lazy, Suspense } from 'react';
import type { ParamTooltipSettings } from '../ParamTooltip';
import type { SqlDialect } from './beautify';
import type { EditorLanguage } from './editorLogic';

// A mark of the editor's text: the whole line, or from column to endColumn (columns from 1,
// endColumn just after the marked text) when they are given.
export interface SchemaError {
  line: number;
  message: string;
  column?: number;
  endColumn?: number;
}

export interface CodeEditorProps {
  value?: unknown;
  initialValue?: unknown;
  onChange?: (text: string) => void;
  onBlur?: (text: string) => void;
  // Where the cursor stands (row and column, both from 1), reported as it moves.
  onCursor?: (row: number, column: number) => void;
  language?: EditorLanguage;
  schemaType?: string | null;
  readOnly?: boolean;
  fixedHeight?: boolean;
  minLines?: number;
  maxLines?: number;
  height?: number | string;
  resizable?: boolean;
  // The greatest height a resizable editor can be dragged to, in pixels.
  resizeMax?: number;
  beautify?: boolean;
  sqlDialect?: SqlDialect;
  schemaErrors?: SchemaError[];
  options?: Record<string, unknown>;
  viewer?: boolean;
  // Placeholders explain themselves on hover when the caller gives its local parameters.
  paramTooltip?: ParamTooltipSettings;
}

const MonacoEditor = lazy(() => import('./MonacoEditor'));

export function CodeEditor(props: CodeEditorProps) {
  return (
    <Suspense fallback={<Skeleton.Input active block style={{ height: 120 }} />}>
      <MonacoEditor {...props} />
    </Suspense>
  );
}

export function CodeViewer(props: Omit<CodeEditorProps, 'readOnly' | 'viewer' | 'beautify'>) {
  return <CodeEditor {...props} readOnly viewer beautify={false} />;
}
