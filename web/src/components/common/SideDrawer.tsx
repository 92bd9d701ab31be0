// A side panel with the frame's stacking order and the two footer buttons (close, confirm), or
// the caller's own.
import { Button, Drawer, Flex } from 'antd';
import type { ReactNode } from 'react';
import { useDrawerZIndex } from '../../contexts/drawers';
import type { Closable } from './dialogState';

// The members of a panel that a screen opens: whether it is open, how it closes, and its own.
export type PanelProps<P = object> = P & Closable;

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
  footer,
  getContainer,
  destroyOnHidden,
  children,
}: {
  open: boolean;
  title: ReactNode;
  size: number | string;
  extra?: ReactNode;
  closeText?: string;
  okText?: string;
  okDisabled?: boolean;
  onOk?: () => void;
  onClose: () => void;
  afterOpenChange?: (open: boolean) => void;
  // Buttons of the caller's own in place of the two (null for none).
  footer?: ReactNode;
  // Where the panel is placed (the page's body when not given).
  getContainer?: () => HTMLElement;
  destroyOnHidden?: boolean;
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
      getContainer={getContainer}
      destroyOnHidden={destroyOnHidden}
      footer={
        footer !== undefined ? (
          footer
        ) : (
          <Flex justify="flex-end" gap={8}>
            <Button onClick={onClose}>{closeText}</Button>
            <Button type="primary" disabled={okDisabled} onClick={onOk}>
              {okText}
            </Button>
          </Flex>
        )
      }
    >
      {children}
    </Drawer>
  );
}

// A panel that only shows something: both footer buttons read `closeText` and close it.
export function ViewDrawer({
  closeText,
  ...frame
}: PanelProps<{ title: ReactNode; size: number | string; closeText: string; children: ReactNode }>) {
  return <SideDrawer {...frame} closeText={closeText} okText={closeText} onOk={frame.onClose} />;
}
