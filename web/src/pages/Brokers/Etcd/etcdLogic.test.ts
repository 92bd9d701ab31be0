import { describe, expect, it } from 'vitest';
import { roleValid, selectedNames, typedRoles, userErrors, userRequest } from './etcdLogic';

describe('the user form', () => {
  it.each([
    [{ userName: 'u', password: 'p', repeatPassword: 'p' }, {}],
    [{ userName: '', password: 'p', repeatPassword: 'p' }, { userName: 'etcdArea.required' }],
    [
      { userName: 'u', password: '', repeatPassword: '' },
      { password: 'etcdArea.required', repeatPassword: 'etcdArea.required' },
    ],
    [
      { userName: 'u', password: 'a', repeatPassword: 'b' },
      { password: 'etcdArea.users.mismatch', repeatPassword: 'etcdArea.users.mismatch' },
    ],
    [{ userName: 'u', noPassword: true, password: '', repeatPassword: 'x' }, {}],
  ])('%j has the errors %j', (form, errors) => {
    expect(userErrors(form)).toEqual(errors);
  });

  it('sends the password only when one is set, never its repetition', () => {
    expect(userRequest({ userName: ' u ', password: 'p', repeatPassword: 'p', roles: ['r'] })).toEqual({
      userName: 'u',
      password: 'p',
      roles: ['r'],
      noPassword: false,
    });
    expect(userRequest({ userName: 'u', noPassword: true, password: 'p', repeatPassword: 'p' })).toEqual({
      userName: 'u',
      roles: [],
      noPassword: true,
    });
  });

  it('splits typed role names at ";"', () => {
    expect(typedRoles(['a;b', ' c ', 'a'])).toEqual(['a', 'b', 'c']);
  });
});

describe('roles and selections', () => {
  it('a role needs a name and a key in every access row', () => {
    expect(roleValid({ name: 'r', access: [{ key: 'k' }] })).toBe(true);
    expect(roleValid({ name: 'r', access: [{ key: '' }] })).toBe(false);
    expect(roleValid({ name: ' ', access: [] })).toBe(false);
  });

  it('skips selected rows without a name', () => {
    expect(selectedNames([{ n: 'a' }, {}, { n: 'b' }], (r: { n?: string }) => r.n)).toEqual(['a', 'b']);
  });
});
