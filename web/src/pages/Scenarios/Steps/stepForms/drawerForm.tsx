// What the step drawers share: the form copied from the stored values each time the drawer
// opens, "Сбросить" and "Сохранить" under it, and the code examples of their help.
import { Button } from 'antd';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { DrawerButtons, StepDrawer } from '../common/EditorButton';

export function useDrawerForm<F>(open: boolean, stored: F) {
  const storedText = JSON.stringify(stored);
  const [form, setForm] = useState<F>(stored);
  // Remounts the code editors, which take their text when they mount.
  const [revision, setRevision] = useState(0);
  const reset = useCallback(() => {
    setForm(JSON.parse(storedText) as F);
    setRevision((r) => r + 1);
  }, [storedText]);
  useEffect(() => {
    if (open) reset();
  }, [open, reset]);
  return { form, setForm, revision, setRevision, reset, changed: JSON.stringify(form) !== storedText };
}

export function ResetSaveButtons({
  readOnly,
  changed,
  onReset,
  onSave,
  onClose,
}: {
  readOnly: boolean;
  changed: boolean;
  onReset: () => void;
  onSave: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <DrawerButtons>
      {readOnly ? (
        <Button onClick={onClose}>{t('scenarioSteps.common.close')}</Button>
      ) : (
        <>
          <Button disabled={!changed} onClick={onReset}>
            {t('scenarioSteps.common.reset')}
          </Button>
          <Button
            type="primary"
            onClick={() => {
              onSave();
              onClose();
            }}
          >
            {t('scenarioSteps.common.save')}
          </Button>
        </>
      )}
    </DrawerButtons>
  );
}

// A step drawer holding such a form, with those buttons as its footer.
export function StepFormDrawer({
  open,
  title,
  help,
  width,
  children,
  ...buttons
}: {
  open: boolean;
  title: ReactNode;
  help?: ReactNode;
  width: string;
  children: ReactNode;
} & Parameters<typeof ResetSaveButtons>[0]) {
  return (
    <StepDrawer
      open={open}
      width={width}
      title={title}
      help={help}
      onClose={buttons.onClose}
      footer={<ResetSaveButtons {...buttons} />}
    >
      {children}
    </StepDrawer>
  );
}

export function HelpCode({ children }: { children: ReactNode }) {
  return (
    <pre style={{ fontFamily: "'Roboto Mono Variable', ui-monospace, monospace", margin: 0, whiteSpace: 'pre-wrap' }}>
      {children}
    </pre>
  );
}
