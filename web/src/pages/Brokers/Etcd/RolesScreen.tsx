// The roles of a cluster and the role form with its table of key permissions.
import { Form, Input } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { trimDeep } from '../../../lib/utils/format';
import { etcdApi, type Role } from './etcdApi';
import { EtcdEditableTable } from './EtcdEditableTable';
import { EtcdList, EtcdPanel, useEtcdBroker, useEtcdSave, type PanelState } from './EtcdList';
import { roleValid } from './etcdLogic';

const NEW_ACCESS = { key: '', permission: 'READ', prefix: false };
const PERMISSIONS = ['READ', 'WRITE', 'READWRITE'];

function RolePanel({ state, close }: { state: PanelState<Role>; close: () => void }) {
  const { t } = useTranslation();
  const [form] = Form.useForm<Role>();
  const [changed, setChanged] = useState(false);
  const editing = state.row !== undefined;
  const name = Form.useWatch('name', form);
  const access = Form.useWatch('access', form);
  useEffect(() => {
    if (!state.open) return;
    form.resetFields();
    form.setFieldsValue(state.row ? { ...state.row, access: state.row.access ?? [] } : { name: '', access: [] });
    setChanged(false);
  }, [state.open, state.row, form]);
  const done = () => {
    form.resetFields();
    close();
  };
  const save = useEtcdSave(
    'roles',
    editing,
    (b, v: Role) => etcdApi.createRole(b, v),
    (b, v: Role) => etcdApi.updateRole(b, v),
    done,
  );
  const valid = roleValid({ name, access });
  const pending = save.isPending;
  return (
    <EtcdPanel
      area="roles"
      editing={editing}
      open={state.open}
      size={680}
      okDisabled={!valid || !changed || pending}
      onOk={() => save.mutate(trimDeep(form.getFieldsValue(true)) as Role)}
      onClose={done}
    >
      <Form form={form} layout="vertical" disabled={pending} onValuesChange={() => setChanged(true)}>
        <Form.Item
          name="name"
          label={t('etcdArea.roles.name')}
          required
          validateStatus={changed && !name?.trim() ? 'error' : undefined}
          help={changed && !name?.trim() ? t('etcdArea.required') : undefined}
        >
          <Input
            aria-label={t('etcdArea.roles.name')}
            disabled={editing || pending}
            placeholder={t('etcdArea.enterValue')}
          />
        </Form.Item>
        <Form.Item name="access">
          <EtcdEditableTable
            template={NEW_ACCESS}
            disabled={pending}
            columns={[
              { name: 'key', title: t('etcdArea.roles.key'), kind: 'text' },
              {
                name: 'permission',
                title: t('etcdArea.roles.permission'),
                kind: 'choice',
                options: PERMISSIONS.map((p) => ({ value: p, label: t(`etcdArea.roles.${p}`) })),
              },
              { name: 'prefix', title: t('etcdArea.roles.prefix'), kind: 'check' },
            ]}
          />
        </Form.Item>
      </Form>
    </EtcdPanel>
  );
}

export function RolesScreen() {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  return (
    <EtcdList<Role>
      area="roles"
      nameParam="roleName"
      namesParam="roles"
      needsPerPage
      fetch={etcdApi.getRoles}
      name={(r) => r.name}
      columns={[{ id: 'name', header: t('etcdArea.roles.name') }]}
      remove={(name) => etcdApi.deleteRole(brokerName, name)}
      removeMany={(names) => etcdApi.deleteRoles(brokerName, names)}
      panel={(state, close) => <RolePanel state={state} close={close} />}
    />
  );
}
