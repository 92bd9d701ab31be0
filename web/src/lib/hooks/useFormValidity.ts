// Whether a form's values pass its rules, checked without marking its fields: `check` after a
// change, `setValid` where the form is reset. A check that fails on no field leaves the form valid.
// With it, whether the user has changed the form since it was (re)started: `edited` after each
// change marks it changed and checks it again; `setChanged` where the form starts afresh.
import type { FormInstance } from 'antd';
import { useState } from 'react';

export function useFormValidity<V>(form: FormInstance<V>) {
  const [valid, setValid] = useState(false);
  const [changed, setChanged] = useState(false);
  const check = () =>
    form
      .validateFields({ validateOnly: true })
      .then(() => setValid(true))
      .catch((e: { errorFields?: unknown[] }) => setValid(!e?.errorFields?.length));
  const edited = () => {
    setChanged(true);
    void check();
  };
  return { valid, setValid, check, changed, setChanged, edited };
}
