// Whether a form's values pass its rules, checked without marking its fields: `check` after a
// change, `setValid` where the form is reset. A check that fails on no field leaves the form valid.
import type { FormInstance } from 'antd';
import { useState } from 'react';

export function useFormValidity<V>(form: FormInstance<V>) {
  const [valid, setValid] = useState(false);
  const check = () =>
    form
      .validateFields({ validateOnly: true })
      .then(() => setValid(true))
      .catch((e: { errorFields?: unknown[] }) => setValid(!e?.errorFields?.length));
  return { valid, setValid, check };
}
