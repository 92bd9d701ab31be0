// The script step: the editor button with the script's preview; its drawer holds the script
// editor, whose rule findings keep "Сохранить" disabled.
import { Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { StepContentProps } from '../../Designer/stepContract';
import { EditorButton, FieldEditorDrawer } from '../common/EditorButton';

export function ScriptHelp() {
  const { t } = useTranslation();
  const code = { display: 'block', whiteSpace: 'pre-wrap' as const, color: 'inherit' };
  return (
    <div>
      <Typography.Paragraph style={{ color: 'inherit', marginBottom: 8 }}>
        {t('scenarioSteps.script.help.intro')}
      </Typography.Paragraph>
      <div>{t('scenarioSteps.script.help.writeTitle')}</div>
      <Typography.Text code style={code}>
        {t('scenarioSteps.script.help.write')}
      </Typography.Text>
      <div style={{ marginTop: 8 }}>{t('scenarioSteps.script.help.readTitle')}</div>
      <Typography.Text code style={code}>
        {t('scenarioSteps.script.help.read')}
      </Typography.Text>
    </div>
  );
}

export function ScriptContent({ data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const script = typeof data.script === 'string' ? data.script : '';
  const title = t('scenarioSteps.script.edit');
  return (
    <>
      <EditorButton title={title} preview={script} onClick={() => setOpen(true)} />
      <FieldEditorDrawer
        open={open}
        title={title}
        help={<ScriptHelp />}
        value={script}
        script
        readOnly={readOnly}
        onSave={(text) => update({ script: text })}
        onClose={() => setOpen(false)}
      />
    </>
  );
}
