// A dialog's state: fields that start again as it opens, and its confirmation, busy while the work
// runs and closed only after a work that succeeded.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useBusyConfirm, useOpenedState } from './dialogState';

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

describe.each([
  { step: 'stays open', next: { open: true, initial: 'a' }, value: 'typed' },
  { step: 'closes', next: { open: false, initial: 'a' }, value: 'typed' },
  { step: 'opens again', next: { open: true, initial: 'a' }, closedBefore: true, value: 'a' },
  { step: 'is given another start while open', next: { open: true, initial: 'b' }, value: 'b' },
])('a field of a dialog that $step after an edit', ({ next, closedBefore, value }) => {
  it(`holds "${value}"`, () => {
    const { result, rerender } = renderHook(({ open, initial }) => useOpenedState(open, initial), {
      initialProps: { open: true, initial: 'a' },
    });
    expect(result.current[0]).toBe('a');
    act(() => result.current[1]('typed'));
    if (closedBefore) rerender({ open: false, initial: 'a' });
    rerender(next);
    expect(result.current[0]).toBe(value);
  });
});
