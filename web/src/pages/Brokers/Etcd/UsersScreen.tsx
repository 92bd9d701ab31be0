// The users of a cluster with their roles, and the user form with its passwords and role choice.
import { useQuery } from '@tanstack/react-query';
import { Checkbox, Form, Input, Tag } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SelectItem } from '../../../components/common/SelectItem';
import { etcdApi, type UserInfo } from './etcdApi';
import { EtcdList, EtcdPanel, useEtcdBroker, useEtcdSave, type PanelState } from './EtcdList';
import { typedRoles, userErrors, userRequest, type UserForm } from './etcdLogic';

const INITIAL: UserForm = { noPassword: false, userName: '', password: '', repeatPassword: '', roles: [] };

function UserPanel({ state, close }: { state: PanelState<UserInfo>; close: () => void }) {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  const editing = state.row !== undefined;
  const start = useMemo<UserForm>(
    () => (state.row ? { ...INITIAL, userName: state.row.userName ?? '', roles: state.row.roles ?? [] } : INITIAL),
    [state.row],
  );
  const [form, setForm] = useState<UserForm>(start);
  const [base, setBase] = useState<UserForm>(start);
  const [touched, setTouched] = useState<Record<string, boolean>>({});
  useEffect(() => {
    if (!state.open) return;
    setForm(start);
    setBase(start);
    setTouched({});
  }, [state.open, start]);
  const roles = useQuery({
    queryKey: ['useGetInfinityEtcdBrokerRoles', brokerName, 1, 10],
    queryFn: () => etcdApi.getRoles({ brokerName, page: 1, perPage: 10 }),
    enabled: state.open,
  });
  const roleNames = (roles.data?.items ?? []).map((r) => r.name).filter(Boolean);
  const done = () => {
    setForm(start);
    close();
  };
  const save = useEtcdSave(
    'users',
    editing,
    (b, v: ReturnType<typeof userRequest>) => etcdApi.addUser(b, v),
    (b, v: ReturnType<typeof userRequest>) => etcdApi.updateUser(b, v),
    () => {
      if (editing) setBase(form);
      done();
    },
  );
  const errors = userErrors(form);
  const pending = save.isPending;
  const changed = JSON.stringify(form) !== JSON.stringify(base);
  const valid = Object.keys(errors).length === 0;
  const set = (patch: Partial<UserForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setTouched((old) => ({ ...old, ...Object.fromEntries(Object.keys(patch).map((k) => [k, true])) }));
  };
  const shown = (field: keyof typeof errors) => {
    if (field !== 'userName' && form.noPassword) return undefined;
    return touched[field] || (field !== 'userName' && !!form.password && !!form.repeatPassword)
      ? errors[field]
      : undefined;
  };
  const item = (field: keyof typeof errors) =>
    shown(field) ? { validateStatus: 'error' as const, help: t(shown(field) as string) } : {};
  return (
    <EtcdPanel
      area="users"
      editing={editing}
      open={state.open}
      size={560}
      okDisabled={!valid || !changed || pending}
      onOk={() => save.mutate(userRequest(form))}
      onClose={done}
    >
      <Form layout="vertical" disabled={pending}>
        <Form.Item label={t('etcdArea.users.userName')} required {...item('userName')}>
          <Input
            aria-label={t('etcdArea.users.userName')}
            disabled={editing || pending}
            value={form.userName}
            onChange={(e) => set({ userName: e.target.value })}
          />
        </Form.Item>
        <Form.Item>
          <Checkbox checked={!!form.noPassword} onChange={(e) => set({ noPassword: e.target.checked })}>
            {t('etcdArea.users.noPassword')}
          </Checkbox>
        </Form.Item>
        <Form.Item label={t('etcdArea.users.password')} required={!form.noPassword} {...item('password')}>
          <Input.Password
            aria-label={t('etcdArea.users.password')}
            disabled={!!form.noPassword || pending}
            value={form.password}
            onChange={(e) => set({ password: e.target.value })}
          />
        </Form.Item>
        <Form.Item label={t('etcdArea.users.repeatPassword')} required={!form.noPassword} {...item('repeatPassword')}>
          <Input.Password
            aria-label={t('etcdArea.users.repeatPassword')}
            disabled={!!form.noPassword || pending}
            value={form.repeatPassword}
            onChange={(e) => set({ repeatPassword: e.target.value })}
          />
        </Form.Item>
        <SelectItem
          mode="tags"
          label={t('etcdArea.users.roles')}
          placeholder={t('etcdArea.chooseOption')}
          tokenSeparators={[';']}
          disabled={roleNames.length === 0 || pending}
          value={form.roles}
          options={roleNames.map((n) => ({ value: n, label: n }))}
          onChange={(v: string[]) => set({ roles: typedRoles(v) })}
        />
      </Form>
    </EtcdPanel>
  );
}

export function UsersScreen() {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  return (
    <EtcdList<UserInfo>
      area="users"
      nameParam="userName"
      namesParam="users"
      needsPerPage
      fetch={etcdApi.getUsers}
      name={(u) => u.userName}
      columns={[
        { id: 'userName', header: t('etcdArea.users.name') },
        {
          id: 'roles',
          header: t('etcdArea.users.roles'),
          cell: (u) => (u.roles ?? []).map((r) => <Tag key={r}>{r}</Tag>),
        },
      ]}
      remove={(name) => etcdApi.deleteUser(brokerName, name)}
      removeMany={(names) => etcdApi.deleteUsers(brokerName, names)}
      panel={(state, close) => <UserPanel state={state} close={close} />}
    />
  );
}
