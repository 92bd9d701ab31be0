// The code editor of scenario scripts (steps, connections, transition conditions): JavaScript, the
// language the backend runs them in (said above the editor), the reformat button, and every finding
// of the script rules marked as an error.
import { Typography } from 'antd';
import type { FormRule } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor, type SchemaError } from '../../../components/common/CodeEditor/CodeEditor';
import { checkScript, scriptError, type ScriptFinding, type Translate } from './scriptRules';

export interface ScriptEditorProps {
  // The script; the editor follows it when it changes from outside.
  value?: string | null;
  onChange?: (script: string) => void;
  // Called with the script's findings when the editor appears and whenever they change; an owner
  // keeps its save button disabled while the list is not empty.
  onFindings?: (findings: ScriptFinding[]) => void;
  readOnly?: boolean;
  // Editor height (400 px when not given).
  height?: number | string;
  // Shows the first finding's message under the editor (on unless the owner shows it itself).
  showFirstFinding?: boolean;
}

// The findings of a script in the interface's language, recomputed when the text or the language
// changes.
export function useScriptFindings(script: string | null | undefined): ScriptFinding[] {
  const { t, i18n } = useTranslation();
  return useMemo(
    () => checkScript(script, t as unknown as Translate),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [script, i18n.language],
  );
}

// A form rule for a field holding a script: its error is the first finding's message.
export const scriptFieldRule: FormRule = {
  validator: (_rule, value: string | null | undefined) => {
    const message = scriptError(value);
    return message ? Promise.reject(new Error(message)) : Promise.resolve();
  },
};

export function findingMarks(findings: ScriptFinding[]): SchemaError[] {
  return findings.map((f) => ({ line: f.line, column: f.column, endColumn: f.endColumn, message: f.message }));
}

export function ScriptEditor({
  value,
  onChange,
  onFindings,
  readOnly,
  height = 400,
  showFirstFinding = true,
}: ScriptEditorProps) {
  const { t } = useTranslation();
  const [text, setText] = useState(value ?? '');
  // A new value from outside replaces the edited text.
  useEffect(() => {
    if (value !== undefined) setText(value ?? '');
  }, [value]);
  const findings = useScriptFindings(text);
  const marks = useMemo(() => findingMarks(findings), [findings]);

  const reported = useRef<string | undefined>(undefined);
  const report = useRef(onFindings);
  report.current = onFindings;
  useEffect(() => {
    const key = JSON.stringify(findings);
    if (key === reported.current) return;
    reported.current = key;
    report.current?.(findings);
  }, [findings]);

  return (
    <div className="vorn-script-editor">
      <Typography.Text type="secondary" data-testid="script-language" style={{ display: 'block', marginBottom: 4 }}>
        {t('scenarioDesigner.scriptLanguage')}
      </Typography.Text>
      <CodeEditor
        value={text}
        language="javascript"
        readOnly={readOnly}
        height={height}
        schemaErrors={marks}
        onChange={(next) => {
          setText(next);
          onChange?.(next);
        }}
      />
      {showFirstFinding && findings.length > 0 && (
        <Typography.Text type="danger" role="alert" style={{ display: 'block', marginTop: 4 }}>
          {findings[0].message}
          {findings.length > 1 ? ` (+${findings.length - 1})` : ''}
        </Typography.Text>
      )}
    </div>
  );
}

export type { ScriptFinding } from './scriptRules';
export { checkScript } from './scriptRules';
