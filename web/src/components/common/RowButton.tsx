// A table row's small icon button, titled with its action and labelled with the action and the
// row's name. With `stop` its click is kept from the row, whose own click opens it.
import { Button } from 'antd';
import type { MouseEvent, ReactNode } from 'react';

export function RowButton({
  icon,
  action,
  name,
  danger,
  disabled,
  stop,
  onClick,
}: {
  icon: ReactNode;
  action: string;
  name: unknown;
  danger?: boolean;
  disabled?: boolean;
  stop?: boolean;
  onClick: () => void;
}) {
  return (
    <Button
      size="small"
      type="text"
      danger={danger}
      icon={icon}
      title={action}
      aria-label={`${action} ${String(name)}`}
      disabled={disabled}
      onClick={(e: MouseEvent) => {
        if (stop) e.stopPropagation();
        onClick();
      }}
    />
  );
}
