// A create form's footer: cancel then the primary button, each disabled on its own flag and
// calling only its own handler.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import i18n from '../../lib/i18n';
import { FormFooter } from './FormFooter';

describe("a create form's footer", () => {
  it.each([
    { cancelDisabled: undefined, applyDisabled: false, applyLabel: undefined, cancels: 1, applies: 1 },
    { cancelDisabled: true, applyDisabled: false, applyLabel: 'Add', cancels: 0, applies: 1 },
    { cancelDisabled: false, applyDisabled: true, applyLabel: undefined, cancels: 1, applies: 0 },
  ])('cancel disabled $cancelDisabled, apply disabled $applyDisabled', (c) => {
    const onCancel = vi.fn();
    const onApply = vi.fn();
    render(
      <FormFooter
        onCancel={onCancel}
        cancelDisabled={c.cancelDisabled}
        onApply={onApply}
        applyDisabled={c.applyDisabled}
        applyLabel={c.applyLabel}
      />,
    );
    const [cancel, apply] = screen.getAllByRole('button');
    expect(cancel.textContent).toBe(i18n.t('action.cancel'));
    expect(apply.textContent).toBe(c.applyLabel ?? i18n.t('queueScreens.apply'));
    expect(apply.className).toContain('ant-btn-primary');
    fireEvent.click(cancel);
    fireEvent.click(apply);
    expect(onCancel).toHaveBeenCalledTimes(c.cancels);
    expect(onApply).toHaveBeenCalledTimes(c.applies);
  });
});
