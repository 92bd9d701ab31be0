// What the etcd forms check and send: the role's access rows, the user's passwords and the
// user record without the repeated password, the typed role names.

export interface UserForm {
  userName?: string;
  noPassword?: boolean;
  password?: string;
  repeatPassword?: string;
  roles?: string[];
}

export interface UserErrors {
  userName?: string;
  password?: string;
  repeatPassword?: string;
}

// Error texts as translation keys.
export function userErrors(form: UserForm): UserErrors {
  const errors: UserErrors = {};
  if (!form.userName?.trim()) errors.userName = 'etcdArea.required';
  if (form.noPassword) return errors;
  if (!form.password) errors.password = 'etcdArea.required';
  if (!form.repeatPassword) errors.repeatPassword = 'etcdArea.required';
  if (form.password && form.repeatPassword && form.password !== form.repeatPassword) {
    errors.password = 'etcdArea.users.mismatch';
    errors.repeatPassword = 'etcdArea.users.mismatch';
  }
  return errors;
}

// The record sent: the password only when one is to be set, never its repetition.
export function userRequest(form: UserForm) {
  const request: { userName: string; roles: string[]; noPassword: boolean; password?: string } = {
    userName: (form.userName ?? '').trim(),
    roles: form.roles ?? [],
    noPassword: !!form.noPassword,
  };
  if (!form.noPassword) request.password = form.password ?? '';
  return request;
}

// Role names typed into the choice: ";" separates entries.
export function typedRoles(values: string[]): string[] {
  const out: string[] = [];
  for (const v of values) {
    for (const part of v.split(';')) {
      const name = part.trim();
      if (name && !out.includes(name)) out.push(name);
    }
  }
  return out;
}

export function roleValid(role: { name?: string; access?: { key?: string }[] }): boolean {
  return !!role.name?.trim() && (role.access ?? []).every((a) => !!a.key?.trim());
}

// The names of the selected rows for a bulk delete, rows without one skipped.
export function selectedNames<T>(rows: T[], name: (row: T) => string | undefined): string[] {
  return rows.map(name).filter((n): n is string => !!n);
}
