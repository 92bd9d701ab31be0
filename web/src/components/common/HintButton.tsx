// An icon button named by its hint: the hint shows on hover and is the button's accessible name.
import { Button, Tooltip, type ButtonProps } from 'antd';

export function HintButton({ hint, ...button }: { hint: string } & Omit<ButtonProps, 'aria-label'>) {
  return (
    <Tooltip title={hint}>
      <Button aria-label={hint} {...button} />
    </Tooltip>
  );
}
