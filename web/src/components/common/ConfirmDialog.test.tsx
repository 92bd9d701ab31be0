// A confirm dialog's button while its work runs: busy, and disabled too only when asked; closed
// once the work has succeeded.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

describe('a confirm dialog', () => {
  it.each([
    { busyDisabled: false, okDisabled: false, disabledBefore: false, disabledWhileBusy: false },
    { busyDisabled: true, okDisabled: false, disabledBefore: false, disabledWhileBusy: true },
    { busyDisabled: false, okDisabled: true, disabledBefore: true, disabledWhileBusy: true },
  ])(
    'busyDisabled $busyDisabled, okDisabled $okDisabled',
    async ({ busyDisabled, okDisabled, disabledBefore, disabledWhileBusy }) => {
      const onClose = vi.fn();
      let finish: () => void = () => {};
      const onConfirm = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
      render(
        <ConfirmDialog
          open
          title="Ключ"
          okText="Подтвердить"
          cancelText="Отмена"
          okDisabled={okDisabled}
          busyDisabled={busyDisabled}
          onClose={onClose}
          onConfirm={onConfirm}
        >
          <span>тело</span>
        </ConfirmDialog>,
      );
      const ok = () => screen.getByRole('button', { name: /Подтвердить/ });
      expect((ok() as HTMLButtonElement).disabled).toBe(disabledBefore);
      if (okDisabled) return;
      fireEvent.click(ok());
      expect(onConfirm).toHaveBeenCalledTimes(1);
      expect(ok().className).toContain('ant-btn-loading');
      expect((ok() as HTMLButtonElement).disabled).toBe(disabledWhileBusy);
      expect(onClose).not.toHaveBeenCalled();
      await act(async () => finish());
      expect(onClose).toHaveBeenCalledTimes(1);
    },
  );
});
