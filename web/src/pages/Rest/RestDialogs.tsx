// The REST tree's dialogs: one name field (add and rename), and the delete question with its
// force box.
import { Checkbox, Form, Input, Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { ConfirmDialog } from '../../components/common/ConfirmDialog';
import { useOpenedState, type Closable } from '../../components/common/dialogState';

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
  const error =
    name.trim() === ''
      ? t('restArea.required')
      : name.trim().length > NAME_MAX
        ? t('restArea.maxLength', { length: NAME_MAX })
        : '';
  const changed = name !== initial;
  return (
    <ConfirmDialog
      open={open}
      title={title}
      onClose={onClose}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okDisabled={!changed || !!error}
      busyDisabled
      onConfirm={() => onConfirm(name.trim())}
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
    </ConfirmDialog>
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
  return (
    <ConfirmDialog
      open={open}
      title={title}
      onClose={onClose}
      okText={t('action.remove')}
      cancelText={t('action.cancel')}
      danger
      okDisabled={forceText !== undefined && !force}
      busyDisabled
      onConfirm={() => onConfirm(force)}
    >
      <Typography.Paragraph>{question}</Typography.Paragraph>
      {forceText !== undefined && (
        <Checkbox checked={force} onChange={(e) => setForce(e.target.checked)}>
          {forceText}
        </Checkbox>
      )}
    </ConfirmDialog>
  );
}
