// A side panel with the frame's stacking order and the two footer buttons (close, confirm).
import { Button, Drawer, Flex } from 'antd';
import type { ReactNode } from 'react';
import { useDrawerZIndex } from '../../contexts/drawers';

export function SideDrawer({
  open,
  title,
  size,
  extra,
  closeText,
  okText,
  okDisabled,
  onOk,
  onClose,
  afterOpenChange,
  children,
}: {
  open: boolean;
  title: ReactNode;
  size: number | string;
  extra?: ReactNode;
  closeText: string;
  okText: string;
  okDisabled?: boolean;
  onOk: () => void;
  onClose: () => void;
  afterOpenChange?: (open: boolean) => void;
  children: ReactNode;
}) {
  const z = useDrawerZIndex(open);
  return (
    <Drawer
      open={open}
      zIndex={z}
      size={size}
      title={title}
      extra={extra}
      onClose={onClose}
      afterOpenChange={afterOpenChange}
      footer={
        <Flex justify="flex-end" gap={8}>
          <Button onClick={onClose}>{closeText}</Button>
          <Button type="primary" disabled={okDisabled} onClick={onOk}>
            {okText}
          </Button>
        </Flex>
      }
    >
      {children}
    </Drawer>
  );
}
