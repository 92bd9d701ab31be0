// The user's observers of a cluster: the list with its prefix check boxes and the observer form
// with the table of actions.
import { Checkbox, Form, Input } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { requiredRule } from '../../../components/common/validation';
import { trimDeep } from '../../../lib/utils/format';
import { etcdApi, type Watcher } from './etcdApi';
import { EtcdEditableTable } from './EtcdEditableTable';
import { EtcdList, useEtcdBroker, useEtcdChange, type PanelState } from './EtcdList';

const QUERY = 'useGetEtcdBrokerObservers';
const NEW_ACTION = { action: 'PUT', event: 'NOTIFICATION_CENTER' };

function ObserverPanel({ state, close }: { state: PanelState<Watcher>; close: () => void }) {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  const [form] = Form.useForm<Watcher>();
  const [changed, setChanged] = useState(false);
  const [valid, setValid] = useState(false);
  const editing = state.row !== undefined;
  const check = () =>
    form
      .validateFields({ validateOnly: true })
      .then(() => setValid(true))
      .catch((e: { errorFields?: unknown[] }) => setValid(!e?.errorFields?.length));
  useEffect(() => {
    if (!state.open) return;
    form.resetFields();
    form.setFieldsValue(state.row ? { ...state.row, actions: state.row.actions ?? [] } : { prefix: false, actions: [] });
    setChanged(false);
    void check();
    // check reads the form only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.open, state.row, form]);
  const done = () => {
    form.resetFields();
    close();
  };
  const save = useEtcdChange(
    QUERY,
    (w: Watcher) => (editing ? etcdApi.updateWatcher(brokerName, w) : etcdApi.createWatcher(brokerName, w)),
    editing ? t('etcdArea.observers.updated') : t('etcdArea.observers.added'),
    done,
  );
  return (
    <SideDrawer
      open={state.open}
      size={620}
      title={editing ? t('etcdArea.observers.editTitle') : t('etcdArea.observers.addTitle')}
      closeText={t('etcdArea.cancel')}
      okText={editing ? t('etcdArea.update') : t('etcdArea.add')}
      okDisabled={!valid || !changed || save.isPending}
      onOk={() => save.mutate(trimDeep(form.getFieldsValue(true)) as Watcher)}
      onClose={done}
    >
      <Form
        form={form}
        layout="vertical"
        onValuesChange={() => {
          setChanged(true);
          void check();
        }}
      >
        <Form.Item name="name" label={t('etcdArea.observers.name')} rules={[requiredRule()]}>
          <Input aria-label={t('etcdArea.observers.name')} readOnly={editing} placeholder={t('etcdArea.enterValue')} />
        </Form.Item>
        <Form.Item name="key" label={t('etcdArea.observers.key')} rules={[requiredRule()]}>
          <Input aria-label={t('etcdArea.observers.key')} placeholder={t('etcdArea.enterValue')} />
        </Form.Item>
        <Form.Item name="prefix" valuePropName="checked">
          <Checkbox>{t('etcdArea.observers.prefix')}</Checkbox>
        </Form.Item>
        <Form.Item name="actions">
          <EtcdEditableTable
            template={NEW_ACTION}
            columns={[
              {
                name: 'action',
                title: t('etcdArea.observers.action'),
                kind: 'choice',
                options: ['PUT', 'DELETE'].map((v) => ({ value: v, label: v })),
              },
              {
                name: 'event',
                title: t('etcdArea.observers.event'),
                kind: 'choice',
                options: [{ value: 'NOTIFICATION_CENTER', label: 'NOTIFICATION_CENTER' }],
              },
            ]}
          />
        </Form.Item>
      </Form>
    </SideDrawer>
  );
}

export function ObserversScreen() {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  const flip = useEtcdChange(QUERY, (w: Watcher) => etcdApi.updateWatcher(brokerName, w), t('etcdArea.observers.updated'));
  return (
    <EtcdList<Watcher>
      title={t('etcdArea.observers.title')}
      createLabel={t('etcdArea.observers.create')}
      queryName={QUERY}
      fetch={etcdApi.getWatchers}
      name={(w) => w.name}
      columns={[
        { id: 'name', header: t('etcdArea.observers.name') },
        { id: 'key', header: t('etcdArea.observers.key') },
        {
          id: 'prefix',
          header: t('etcdArea.observers.prefix'),
          cell: (w) => (
            <span onClick={(e) => e.stopPropagation()}>
              <Checkbox
                aria-label={`${t('etcdArea.observers.prefix')} ${w.name}`}
                checked={!!w.prefix}
                disabled={flip.isPending}
                onChange={() => flip.mutate({ ...w, prefix: !w.prefix })}
              />
            </span>
          ),
        },
      ]}
      deleteOne={{
        confirm: (observer) => t('etcdArea.observers.deleteConfirm', { observer }),
        run: (name) => etcdApi.deleteWatcher(brokerName, name),
        success: t('etcdArea.observers.deleted'),
      }}
      deleteMany={{
        confirm: (observers) => t('etcdArea.observers.bulkConfirm', { observers }),
        run: (names) => etcdApi.deleteWatchers(brokerName, names),
        success: t('etcdArea.observers.bulkDeleted'),
      }}
      panel={(state, close) => <ObserverPanel state={state} close={close} />}
    />
  );
}
