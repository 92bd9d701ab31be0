// A dialog's confirmation: busy while the work runs, closed only after a work that succeeded.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useBusyConfirm } from './useBusyConfirm';

describe.each([
  { work: 'succeeds', fails: false },
  { work: 'fails', fails: true },
])('a confirmation whose work $work', ({ fails }) => {
  it(fails ? 'keeps the dialog open and passes the error on' : 'closes the dialog, busy only meanwhile', async () => {
    const onClose = vi.fn();
    let finish: (ok: boolean) => void = () => {};
    const work = () =>
      new Promise((resolve, reject) => {
        finish = (ok) => (ok ? resolve('done') : reject(new Error('refused')));
      });
    const { result } = renderHook(() => useBusyConfirm(onClose));
    expect(result.current.busy).toBe(false);
    let confirmed: Promise<void> = Promise.resolve();
    act(() => {
      confirmed = result.current.confirm(work);
    });
    expect(result.current.busy).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    let error: unknown;
    await act(async () => {
      finish(!fails);
      await confirmed.catch((e: unknown) => (error = e));
    });
    expect(error).toEqual(fails ? new Error('refused') : undefined);
    expect(result.current.busy).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(fails ? 0 : 1);
  });
});
