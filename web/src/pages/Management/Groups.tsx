// User groups: the filter bar, the table and the drawer that adds or changes a group. The backend
// answers every group call with "unimplemented", which the error notice shows.
import { MoreOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Drawer, Dropdown, Flex, Form, Input, Select, Spin, Tooltip, TreeSelect } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { DataTable } from '../../components/common/DataTable';
import { NotOfferedNote } from '../../components/common/NotOffered';
import { PageHeading } from '../../components/common/PageHeading';
import { useConfirm } from '../../contexts/confirm';
import { useDrawerZIndex } from '../../contexts/drawers';
import { endpoints, type UserGroup } from '../../lib/api/endpoints';
import { isOffered } from '../../lib/api/operation';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import {
  brokerTree,
  chosenBrokerIds,
  chosenSummary,
  distinctIds,
  normalizeGroup,
  writeGroupFilter,
  type BrokerNode,
} from './groupLogic';

function ids(text: string | null): number[] {
  return (text ?? '')
    .split(',')
    .map(Number)
    .filter((n) => Number.isFinite(n) && n > 0);
}

function BrokersTreeSelect({
  tree,
  value,
  onChange,
}: {
  tree: BrokerNode[];
  value?: string[];
  onChange?: (v: string[]) => void;
}) {
  const { t } = useTranslation();
  const total = tree.reduce((n, k) => n + (k.children?.length ?? 0), 0);
  const labelOf = (v: string) => tree.flatMap((k) => [k, ...(k.children ?? [])]).find((n) => n.value === v)?.title ?? v;
  return (
    <TreeSelect
      treeData={tree}
      value={value}
      onChange={onChange}
      treeCheckable
      showCheckedStrategy={TreeSelect.SHOW_PARENT}
      treeDefaultExpandAll
      showSearch={{
        filterTreeNode: (input, node) =>
          String(node.title ?? '')
            .toLowerCase()
            .includes(input.toLowerCase()),
      }}
      placeholder={t('groups.chooseBroker')}
      aria-label={t('groups.brokers')}
      maxTagCount={2}
      maxTagPlaceholder={(omitted) => {
        const labels = (value ?? []).map(labelOf);
        const chosen = chosenBrokerIds(value ?? [], tree).length;
        return (
          <Tooltip title={chosenSummary(labels, chosen === total ? labels.length : -1, t('groups.allChosen'))}>
            +{omitted.length}
          </Tooltip>
        );
      }}
      style={{ minWidth: 220 }}
    />
  );
}

interface DrawerState {
  open: boolean;
  group?: UserGroup;
}

function GroupDrawer({
  state,
  onClose,
  tree,
  users,
}: {
  state: DrawerState;
  onClose: () => void;
  tree: BrokerNode[];
  users: { id?: number | string; login?: string }[];
}) {
  const { t } = useTranslation();
  const [form] = Form.useForm();
  const [valid, setValid] = useState(false);
  const [changed, setChanged] = useState(false);
  // Each opening starts from the row (or empty).
  useEffect(() => {
    if (!state.open) return;
    setChanged(false);
    setValid(!!state.group?.name);
  }, [state]);
  const z = useDrawerZIndex(state.open);
  const editing = state.group?.id !== undefined;
  const create = useApiMutation((g: UserGroup) => endpoints.createUserGroup(g), ['getUserGroups'], {
    onSuccess: () => toast.success(t('groups.created')),
  });
  const update = useApiMutation(
    ({ id, g }: { id: number; g: UserGroup }) => endpoints.updateUserGroup(id, g),
    ['getUserGroups'],
    { onSuccess: () => toast.success(t('groups.updated')) },
  );
  const submitting = create.isPending || update.isPending;
  const userOptions = users.map((u) => ({ value: Number(u.id), label: u.login ?? String(u.id) }));
  const submit = () => {
    const v = form.getFieldsValue();
    const values = { ...v, brokers: chosenBrokerIds(v.brokers ?? [], tree) };
    try {
      if (editing) update.mutate({ id: state.group!.id!, g: normalizeGroup(values, false) });
      else create.mutate(normalizeGroup(values, true));
    } catch (e) {
      console.error(e);
    }
    onClose();
  };
  return (
    <Drawer
      open={state.open}
      zIndex={z}
      title={editing ? t('groups.edit') : t('groups.add')}
      size={480}
      onClose={onClose}
      destroyOnHidden
      footer={
        <Flex justify="flex-end" gap={8}>
          <Button onClick={onClose}>{t('groups.cancel')}</Button>
          <Button type="primary" disabled={!valid || !changed || submitting} onClick={submit}>
            {editing ? t('groups.submitUpdate') : t('groups.submitAdd')}
          </Button>
        </Flex>
      }
    >
      <Form
        form={form}
        layout="vertical"
        initialValues={{
          name: state.group?.name ?? '',
          users: distinctIds(state.group?.users, true),
          brokers: (state.group?.brokers ?? []).map(String),
        }}
        onValuesChange={() => {
          setChanged(true);
          setValid(String(form.getFieldValue('name') ?? '').trim() !== '');
        }}
      >
        <Form.Item
          name="name"
          label={t('groups.name')}
          rules={[{ required: true, message: t('validation:requiredField') }]}
        >
          <Input placeholder={t('groups.placeholder')} />
        </Form.Item>
        <Form.Item name="users" label={t('groups.users')}>
          <Select
            mode="multiple"
            placeholder={t('groups.placeholder')}
            options={[{ value: -1, label: t('groups.selectAll') }, ...userOptions]}
            optionFilterProp="label"
            onChange={(v: number[]) => {
              if (v.includes(-1))
                form.setFieldValue(
                  'users',
                  userOptions.map((o) => o.value),
                );
            }}
          />
        </Form.Item>
        <Form.Item name="brokers" label={t('groups.brokers')}>
          <BrokersTreeSelect tree={tree} />
        </Form.Item>
      </Form>
    </Drawer>
  );
}

export default function Groups() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const [params, setParams] = useSearchParams();
  const search = params.get('search') ?? '';
  const request = useMemo(
    () => ({
      ...(search ? { search } : {}),
      ...(ids(params.get('users')).length ? { users: ids(params.get('users')) } : {}),
      ...(ids(params.get('brokers')).length ? { brokers: ids(params.get('brokers')) } : {}),
    }),
    [params, search],
  );
  // The backend may not offer user groups: the screen then says so and asks nothing.
  const offered = isOffered('getUserGroups');
  const list = useEndpointQuery('getUserGroups', [request], { enabled: offered });
  const users = useEndpointQuery('getAllUsers', [undefined], { meta: { silent: true } });
  const brokers = useEndpointQuery('getManagementBrokers', [], { meta: { silent: true } });
  const tree = useMemo(() => brokerTree(brokers.data?.brokers ?? []), [brokers.data]);
  const [chosenUsers, setChosenUsers] = useState<number[]>(ids(params.get('users')));
  const [chosenBrokers, setChosenBrokers] = useState<string[]>(ids(params.get('brokers')).map(String));
  const [drawer, setDrawer] = useState<DrawerState>({ open: false });
  const remove = useApiMutation((id: number) => endpoints.deleteUserGroup(id), ['getUserGroups'], {
    onSuccess: () => toast.success(t('groups.deleted')),
  });
  const brokerName = new Map((brokers.data?.brokers ?? []).map((b) => [b.id, b.name]));
  const login = new Map((users.data ?? []).map((u) => [Number(u.id), u.login]));
  const rows = Array.isArray(list.data) ? list.data : [];

  return (
    <>
      <PageHeading title={t('managementArea.title')} />
      <Flex gap={8} wrap="wrap" className="vorn-list-toolbar" align="center">
        <Input.Search
          defaultValue={search}
          placeholder={t('search')}
          aria-label={t('search')}
          allowClear
          style={{ width: 220 }}
          onSearch={(v) => {
            const next = new URLSearchParams(params);
            if (v.trim()) next.set('search', v.trim());
            else next.delete('search');
            next.set('page', '1');
            setParams(next);
          }}
        />
        <Button icon={<PlusOutlined />} type="primary" disabled={!offered} onClick={() => setDrawer({ open: true })}>
          {t('groups.add')}
        </Button>
        <Select
          mode="multiple"
          value={chosenUsers}
          onChange={setChosenUsers}
          placeholder={t('groups.users')}
          aria-label={t('groups.users')}
          options={(users.data ?? []).map((u) => ({ value: Number(u.id), label: u.login }))}
          style={{ minWidth: 180 }}
        />
        <BrokersTreeSelect tree={tree} value={chosenBrokers} onChange={setChosenBrokers} />
        <Button
          disabled={!offered}
          onClick={() => setParams(writeGroupFilter(params, chosenUsers, chosenBrokerIds(chosenBrokers, tree)))}
        >
          {t('groups.apply')}
        </Button>
        <Button
          disabled={!offered}
          onClick={() => {
            setChosenUsers([]);
            setChosenBrokers([]);
            setParams(writeGroupFilter(params, [], []));
          }}
        >
          {t('groups.cancel')}
        </Button>
        {!offered && <NotOfferedNote />}
      </Flex>
      {list.isLoading ? (
        <Spin />
      ) : (
        <DataTable<UserGroup>
          rows={rows}
          rowKey={(g) => g.id ?? g.name}
          columns={[
            { id: 'name', header: t('groups.name') },
            {
              id: 'brokers',
              header: t('groups.brokers'),
              cell: (g) =>
                (g.brokers ?? [])
                  .map((id) => brokerName.get(id) ?? '')
                  .filter(Boolean)
                  .join(', '),
            },
            {
              id: 'users',
              header: t('groups.users'),
              cell: (g) =>
                distinctIds(g.users, true)
                  .map((id) => login.get(id))
                  .filter(Boolean)
                  .join(', '),
            },
            {
              id: 'menu',
              header: '',
              width: '5%',
              cell: (g) => (
                <Dropdown
                  trigger={['click']}
                  menu={{
                    items: [
                      { key: 'edit', label: t('groups.change') },
                      { key: 'delete', danger: true, label: t('groups.remove') },
                    ],
                    onClick: ({ key }) => {
                      if (key === 'edit') setDrawer({ open: true, group: g });
                      else if (g.id !== undefined)
                        confirm(t('groups.removeConfirm', { groupName: g.name }), () => remove.mutateAsync(g.id!));
                    },
                  }}
                >
                  <Button type="text" icon={<MoreOutlined />} aria-label="menu" />
                </Dropdown>
              ),
            },
          ]}
        />
      )}
      <GroupDrawer state={drawer} onClose={() => setDrawer({ open: false })} tree={tree} users={users.data ?? []} />
    </>
  );
}
