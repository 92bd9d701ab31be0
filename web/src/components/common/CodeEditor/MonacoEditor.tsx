// The Monaco-backed editor; loaded on demand through CodeEditor.
import { FormatPainterOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettings } from '../../../contexts/settings';
import { useEndpointQuery } from '../../../lib/api/queryClient';
import { findPlaceholders, resolvePlaceholder, type ParamEntry } from '../../../lib/utils/placeholders';
import { beautify, tidyJava } from './beautify';
import type { CodeEditorProps } from './CodeEditor';
import {
  detectLanguage,
  editorHeight,
  RESIZE_MAX_PX,
  editorOptions,
  editorText,
  rewriteJsonMarks,
  VIEWER_OPTIONS,
} from './editorLogic';
import { EchoFilter } from './echo';
import { monaco, setupMonaco } from './monacoSetup';

export const SCHEMA_OWNER = 'schema-validation-owner';

export default function MonacoEditor(props: CodeEditorProps) {
  const { t } = useTranslation();
  const { theme } = useSettings();
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const decorations = useRef<monaco.editor.IEditorDecorationsCollection | null>(null);
  const initial = editorText(props.value ?? props.initialValue);
  const [text, setText] = useState(initial);
  const [dragged, setDragged] = useState<number>();
  const language = props.language ?? detectLanguage(text, props.schemaType);
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;
  const onBlur = useRef(props.onBlur);
  onBlur.current = props.onBlur;
  const onCursor = useRef(props.onCursor);
  onCursor.current = props.onCursor;
  const echoes = useRef(new EchoFilter());

  useEffect(() => {
    const m = setupMonaco();
    if (!host.current) return;
    const instance = m.editor.create(host.current, {
      value: initial,
      language,
      theme: theme === 'DARK' ? 'vorn-dark' : 'vorn-light',
      ...editorOptions(initial, !!props.readOnly, t('cannotEditInReadOnlyEditorMessage')),
      ...(props.viewer ? VIEWER_OPTIONS : {}),
      ...props.options,
    });
    editor.current = instance;
    decorations.current = instance.createDecorationsCollection();
    const sub = instance.onDidChangeModelContent(() => {
      const v = instance.getValue();
      echoes.current.edited(v);
      setText(v);
      onChange.current?.(v);
    });
    const blur = instance.onDidBlurEditorText(() => onBlur.current?.(instance.getValue()));
    const cursor = instance.onDidChangeCursorPosition((e) =>
      onCursor.current?.(e.position.lineNumber, e.position.column),
    );
    return () => {
      cursor.dispose();
      sub.dispose();
      blur.dispose();
      // The editor lets go of its model before the model goes, so nothing of the editor's reads
      // a disposed model.
      const model = instance.getModel();
      instance.dispose();
      model?.dispose();
      editor.current = null;
    };
    // The editor is created once; later changes are applied by the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A controlled value replaces the text when it differs from the editor's.
  useEffect(() => {
    if (props.value === undefined || !editor.current) return;
    const next = editorText(props.value);
    if (echoes.current.replaces(next, editor.current.getValue())) editor.current.setValue(next);
  }, [props.value]);

  useEffect(() => {
    monaco.editor.setTheme(theme === 'DARK' ? 'vorn-dark' : 'vorn-light');
  }, [theme]);

  useEffect(() => {
    const model = editor.current?.getModel();
    if (model && model.getLanguageId() !== language) monaco.editor.setModelLanguage(model, language);
  }, [language]);

  useEffect(() => {
    editor.current?.updateOptions({
      ...editorOptions(text, !!props.readOnly, t('cannotEditInReadOnlyEditorMessage')),
      ...props.options,
    });
    // Placeholders get their own decoration class.
    const model = editor.current?.getModel();
    if (model && decorations.current) {
      decorations.current.set(
        findPlaceholders(text).map((p) => {
          const start = model.getPositionAt(p.start);
          const end = model.getPositionAt(p.end);
          return {
            range: new monaco.Range(start.lineNumber, start.column, end.lineNumber, end.column),
            options: { inlineClassName: 'vorn-param-decoration' },
          };
        }),
      );
    }
  }, [text, props.readOnly, props.options, t]);

  // Schema-validation errors as marks over whole lines (or the given columns).
  useEffect(() => {
    const model = editor.current?.getModel();
    if (!model) return;
    monaco.editor.setModelMarkers(
      model,
      SCHEMA_OWNER,
      (props.schemaErrors ?? []).map((e) => ({
        severity: monaco.MarkerSeverity.Error,
        message: e.message,
        startLineNumber: e.line,
        endLineNumber: e.line,
        startColumn: e.column ?? 1,
        endColumn: e.endColumn ?? model.getLineMaxColumn(Math.min(Math.max(1, e.line), model.getLineCount())),
      })),
    );
  }, [props.schemaErrors]);

  // The JSON parser's marks in the interface's words.
  useEffect(() => {
    const off = monaco.editor.onDidChangeMarkers((uris) => {
      const model = editor.current?.getModel();
      if (!model || model.getLanguageId() !== 'json' || !uris.some((u) => u.toString() === model.uri.toString()))
        return;
      const marks = monaco.editor.getModelMarkers({ resource: model.uri, owner: 'json' });
      const rewritten = rewriteJsonMarks(
        marks.map((m) => ({ ...m, code: typeof m.code === 'object' ? m.code?.value : m.code })),
        model.getValue(),
      );
      if (rewritten.length !== marks.length || rewritten.some((m, i) => m.message !== marks[i].message)) {
        monaco.editor.setModelMarkers(model, 'json', rewritten);
      }
    });
    return () => off.dispose();
  }, []);

  // The placeholder tooltip: a hover card over each placeholder of this editor's text.
  const tooltip = props.paramTooltip;
  const globals = useEndpointQuery('getUserParameters', [], { enabled: !!tooltip, meta: { silent: true } });
  const tooltipRef = useRef({ tooltip, globals: (globals.data ?? []) as ParamEntry[], t });
  tooltipRef.current = { tooltip, globals: (globals.data ?? []) as ParamEntry[], t };
  useEffect(() => {
    const instance = editor.current;
    const model = instance?.getModel();
    if (!instance || !model || !tooltip) return;
    const openId = instance.addCommand(0, () => tooltipRef.current.tooltip?.openParamsDrawer());
    const provider = monaco.languages.registerHoverProvider(language, {
      provideHover(m, position) {
        if (m.uri.toString() !== model.uri.toString()) return null;
        const offset = m.getOffsetAt(position);
        const hit = findPlaceholders(m.getValue()).find((p) => offset >= p.start && offset <= p.end);
        if (!hit) return null;
        const { tooltip: settings, globals: global, t: tr } = tooltipRef.current;
        if (!settings) return null;
        const resolved = resolvePlaceholder(hit.name, settings.localParams, global, tr);
        const start = m.getPositionAt(hit.start);
        const end = m.getPositionAt(hit.end);
        return {
          range: new monaco.Range(start.lineNumber, start.column, end.lineNumber, end.column),
          contents: [
            { value: `**${tr('paramTooltip.local')}**` },
            { value: `\`${resolved.value.replace(/`/g, "'")}\`` },
            { value: `_${tr(`templateParams.types.${resolved.type}`, { defaultValue: resolved.type })}_` },
            ...(resolved.globalReference ? [{ value: tr('paramTooltip.globalRef') }] : []),
            ...(openId ? [{ value: `[${tr('paramTooltip.open')}](command:${openId})`, isTrusted: true }] : []),
          ],
        };
      },
    });
    return () => provider.dispose();
  }, [tooltip, language]);

  const format = async () => {
    const instance = editor.current;
    if (!instance) return;
    try {
      const formatted = await beautify(instance.getValue(), language, props.sqlDialect);
      if (formatted !== instance.getValue()) instance.setValue(formatted);
    } catch {
      try {
        await instance.getAction('editor.action.formatDocument')?.run();
        if (language === 'java') instance.setValue(tidyJava(instance.getValue()));
      } catch (error) {
        console.error(error);
      }
    }
  };

  const height = editorHeight(text, {
    resizable: props.resizable,
    draggedHeight: dragged,
    height: props.height,
    fixedHeight: props.fixedHeight,
    minLines: props.minLines,
    maxLines: props.maxLines,
    resizeMax: props.resizeMax,
  });

  return (
    // "nokey": the editor types through an element that is not a form field, so a canvas around it
    // (the scenario designer's, which takes Space, Delete and Backspace) would take those keys.
    <div className="vorn-code-editor nokey" style={{ position: 'relative' }}>
      <div
        ref={host}
        style={{
          // room for the horizontal scroll bar below the last line
          height: typeof height === 'number' && props.fixedHeight ? height + 10 : height,
          resize: props.resizable ? 'vertical' : undefined,
          overflow: props.resizable ? 'hidden' : undefined,
          minHeight: props.resizable ? 100 : undefined,
          maxHeight: props.resizable ? (props.resizeMax ?? RESIZE_MAX_PX) : undefined,
        }}
        onMouseUp={(e) => props.resizable && setDragged((e.currentTarget as HTMLDivElement).offsetHeight)}
      />
      {props.beautify !== false && !props.readOnly && !props.viewer && (
        <Tooltip title={t('action.formatCode')}>
          <Button
            size="small"
            icon={<FormatPainterOutlined />}
            aria-label={t('action.formatCode')}
            onClick={() => void format()}
            style={{ position: 'absolute', top: 6, right: 16, zIndex: 5 }}
          />
        </Tooltip>
      )}
    </div>
  );
}
