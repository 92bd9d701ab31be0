// A dialog around one form: its submit button is enabled once the form is valid and changed, and
// stays disabled while the form is sent; the form is reset whenever the dialog closes.
import { Button, Form, Modal, type FormInstance } from 'antd';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export function FormModal<V extends object>({
  open,
  title,
  form,
  initial,
  submitText,
  busy,
  onSubmit,
  onClose,
  extraValid = true,
  children,
  label,
}: {
  open: boolean;
  title: ReactNode;
  form: FormInstance<V>;
  initial?: Partial<V>;
  submitText?: string;
  busy: boolean;
  onSubmit: (values: V) => void;
  onClose: () => void;
  // A condition of the caller's beside the form's own rules.
  extraValid?: boolean;
  children: ReactNode;
  label?: string;
}) {
  const { t } = useTranslation();
  const [changed, setChanged] = useState(false);
  const [valid, setValid] = useState(false);
  useEffect(() => {
    if (!open) return;
    form.resetFields();
    if (initial) form.setFieldsValue(initial as Parameters<typeof form.setFieldsValue>[0]);
    setChanged(false);
    setValid(false);
    // The initial values are read when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const check = () =>
    form
      .validateFields({ validateOnly: true })
      .then(() => setValid(true))
      .catch((e: { errorFields?: unknown[] }) => setValid(!e?.errorFields?.length));
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onClose}
      destroyOnHidden
      aria-label={label ?? (typeof title === 'string' ? title : undefined)}
      footer={[
        <Button key="cancel" onClick={onClose}>
          {t('scenarioList.cancel')}
        </Button>,
        <Button
          key="submit"
          type="primary"
          loading={busy}
          disabled={!valid || !changed || !extraValid || busy}
          onClick={() => form.submit()}
        >
          {submitText ?? t('scenarioList.save')}
        </Button>,
      ]}
    >
      <Form<V>
        form={form}
        layout="vertical"
        onValuesChange={() => {
          setChanged(true);
          void check();
        }}
        onFinish={onSubmit}
      >
        {children}
      </Form>
    </Modal>
  );
}

// The rules of a text field: required (a text of blanks is empty) and at most `max` characters.
export function textRules(t: (key: string, o?: Record<string, unknown>) => string, required: boolean, max?: number) {
  return [
    ...(required ? [{ required: true, whitespace: true, message: t('scenarioList.required') }] : []),
    ...(max ? [{ max, message: t('scenarioList.maxLength', { length: max }) }] : []),
  ];
}
