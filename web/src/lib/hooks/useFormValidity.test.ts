// A form's validity checked without marking its fields, and whether the user changed it.
import { act, renderHook, waitFor } from '@testing-library/react';
import type { FormInstance } from 'antd';
import { describe, expect, it, vi } from 'vitest';
import { useFormValidity } from './useFormValidity';

const formChecking = (outcome: Promise<unknown>) => {
  const validateFields = vi.fn(() => outcome);
  return { form: { validateFields } as unknown as FormInstance<object>, validateFields };
};

describe.each([
  { check: 'passes', outcome: () => Promise.resolve({}), valid: true },
  { check: 'fails on a field', outcome: () => Promise.reject({ errorFields: [{ name: ['name'] }] }), valid: false },
  { check: 'fails on no field', outcome: () => Promise.reject({ errorFields: [] }), valid: true },
])('a form whose check $check', ({ outcome, valid }) => {
  it(`is ${valid ? 'valid' : 'invalid'} and changed after an edit`, async () => {
    const { form, validateFields } = formChecking(outcome());
    const { result } = renderHook(() => useFormValidity(form));
    expect(result.current.changed).toBe(false);
    act(() => result.current.setValid(!valid));
    act(() => result.current.edited());
    expect(result.current.changed).toBe(true);
    expect(validateFields).toHaveBeenCalledWith({ validateOnly: true });
    await waitFor(() => expect(result.current.valid).toBe(valid));
  });
});
