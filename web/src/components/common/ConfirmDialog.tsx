// A dialog that confirms a work: its confirm button busy while the work runs (and disabled then
// too when `busyDisabled`), the dialog closed once the work has succeeded, with the texts, width
// and checks of its caller.
import { Modal } from 'antd';
import type { ReactNode } from 'react';
import { useBusyConfirm, type Closable } from './dialogState';

export function ConfirmDialog({
  open,
  onClose,
  onConfirm,
  okDisabled = false,
  danger,
  busyDisabled = false,
  children,
  ...texts
}: Closable & {
  title: ReactNode;
  okText: string;
  cancelText: string;
  width?: number;
  okDisabled?: boolean;
  danger?: boolean;
  busyDisabled?: boolean;
  onConfirm: () => Promise<unknown>;
  children: ReactNode;
}) {
  const { busy, confirm } = useBusyConfirm(onClose);
  return (
    <Modal
      {...texts}
      open={open}
      onCancel={onClose}
      okButtonProps={{ danger, disabled: okDisabled || (busyDisabled && busy), loading: busy }}
      onOk={() => confirm(onConfirm)}
      destroyOnHidden
    >
      {children}
    </Modal>
  );
}
