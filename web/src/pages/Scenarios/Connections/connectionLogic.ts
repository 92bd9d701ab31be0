// The connection record a connection dialog sends.
import { trimDeep } from '../../../lib/utils/format';

export interface ConnectionForm {
  name: string;
  url: string;
  login?: string;
  password?: string;
}

// Trimmed; an edit whose password field is left empty sends no password, which keeps the stored
// one (the backend never answers a password, so the field starts empty).
export function connectionRecord(v: ConnectionForm, editing: boolean) {
  const x = trimDeep(v);
  const properties: { url: string; login?: string; password?: string } = { url: x.url, login: x.login ?? '' };
  if (!(editing && !x.password)) properties.password = x.password ?? '';
  return { name: x.name, properties };
}
