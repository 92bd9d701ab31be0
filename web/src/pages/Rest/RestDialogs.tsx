// The REST tree's dialogs: one name field (add and rename), and the delete question with its
// force box.
import { Checkbox, Form, Input, Modal, Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { useBusyConfirm, useOpenedState, type Closable } from '../../components/common/dialogState';

export const NAME_MAX = 32;

export function NameDialog({
  open,
  title,
  label,
  initial = '',
  onClose,
  onConfirm,
}: Closable & { title: string; label: string; initial?: string; onConfirm: (name: string) => Promise<unknown> }) {
  const { t } = useTranslation();
  const [name, setName] = useOpenedState(open, initial);
  const { busy, confirm } = useBusyConfirm(onClose);
  const error =
    name.trim() === ''
      ? t('restArea.required')
      : name.trim().length > NAME_MAX
        ? t('restArea.maxLength', { length: NAME_MAX })
        : '';
  const changed = name !== initial;
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onClose}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: !changed || !!error || busy, loading: busy }}
      onOk={() => confirm(() => onConfirm(name.trim()))}
      destroyOnHidden
    >
      <Form layout="vertical">
        <Form.Item label={label} required validateStatus={changed && error ? 'error' : ''} help={changed ? error : ''}>
          <Input
            autoFocus
            aria-label={label}
            placeholder={label}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </Form.Item>
      </Form>
    </Modal>
  );
}

export function DeleteDialog({
  open,
  title,
  question,
  forceText,
  onClose,
  onConfirm,
}: Closable & {
  title: string;
  question: string;
  forceText?: string;
  onConfirm: (force: boolean) => Promise<unknown>;
}) {
  const { t } = useTranslation();
  const [force, setForce] = useOpenedState(open, true);
  const { busy, confirm } = useBusyConfirm(onClose);
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onClose}
      okText={t('action.remove')}
      cancelText={t('action.cancel')}
      okButtonProps={{ danger: true, disabled: (forceText !== undefined && !force) || busy, loading: busy }}
      onOk={() => confirm(() => onConfirm(force))}
      destroyOnHidden
    >
      <Typography.Paragraph>{question}</Typography.Paragraph>
      {forceText !== undefined && (
        <Checkbox checked={force} onChange={(e) => setForce(e.target.checked)}>
          {forceText}
        </Checkbox>
      )}
    </Modal>
  );
}
