// A dialog around one form: its submit button is enabled once the form is valid and changed, and
// stays disabled while the form is sent. The form is built anew on every opening (from `initial`),
// so whatever was typed is gone once the dialog closes.
import { Button, Form, Input } from 'antd';
import { Modal } from 'antd';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormValidity } from '../../../lib/hooks/useFormValidity';

interface FormModalProps<V> {
  open: boolean;
  title: ReactNode;
  initial?: Partial<V>;
  submitText?: string;
  busy: boolean;
  onSubmit: (values: V) => void;
  onClose: () => void;
  children: ReactNode;
  label?: string;
}

function FormBody<V extends object>({ initial, submitText, busy, onSubmit, onClose, children }: FormModalProps<V>) {
  const { t } = useTranslation();
  const [form] = Form.useForm<V>();
  const { valid, changed, edited } = useFormValidity(form);
  return (
    <Form<V> form={form} initialValues={initial} layout="vertical" onValuesChange={edited} onFinish={onSubmit}>
      {children}
      <div className="ant-modal-footer">
        <Button onClick={onClose}>{t('scenarioList.cancel')}</Button>
        <Button type="primary" htmlType="submit" loading={busy} disabled={!valid || !changed || busy}>
          {submitText ?? t('scenarioList.save')}
        </Button>
      </div>
    </Form>
  );
}

export function FormModal<V extends object>(props: FormModalProps<V>) {
  const { open, title, onClose, label } = props;
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onClose}
      destroyOnHidden
      footer={null}
      aria-label={label ?? (typeof title === 'string' ? title : undefined)}
    >
      {open && <FormBody<V> {...props} />}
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

// The required "Имя" field of the dialogs, at most `max` characters when given.
export function NameField({ max }: { max?: number }) {
  const { t } = useTranslation();
  return (
    <Form.Item name="name" label={t('scenarioList.name')} rules={textRules(t, true, max)}>
      <Input aria-label={t('scenarioList.name')} />
    </Form.Item>
  );
}
