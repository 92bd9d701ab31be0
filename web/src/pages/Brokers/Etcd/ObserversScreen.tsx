// The user's observers of a cluster: the list with its prefix check boxes and the observer form
// with the table of actions.
import { Checkbox, Form, Input } from 'antd';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { requiredRule } from '../../../components/common/validation';
import { trimDeep } from '../../../lib/utils/format';
import { etcdApi, type Watcher } from './etcdApi';
import { EtcdEditableTable } from './EtcdEditableTable';
import {
  EtcdList,
  EtcdPanel,
  LIST_QUERIES,
  useEtcdBroker,
  useEtcdChange,
  useEtcdSave,
  type PanelState,
} from './EtcdList';
import { useFormValidity } from '../../../lib/hooks/useFormValidity';

const NEW_ACTION = { action: 'PUT', event: 'NOTIFICATION_CENTER' };

function ObserverPanel({ state, close }: { state: PanelState<Watcher>; close: () => void }) {
  const { t } = useTranslation();
  const [form] = Form.useForm<Watcher>();
  const { valid, check, changed, setChanged, edited } = useFormValidity(form);
  const editing = state.row !== undefined;
  useEffect(() => {
    if (!state.open) return;
    form.resetFields();
    form.setFieldsValue(
      state.row ? { ...state.row, actions: state.row.actions ?? [] } : { prefix: false, actions: [] },
    );
    setChanged(false);
    void check();
    // check reads the form only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.open, state.row, form]);
  const done = () => {
    form.resetFields();
    close();
  };
  const save = useEtcdSave(
    'observers',
    editing,
    (b, v: Watcher) => etcdApi.createWatcher(b, v),
    (b, v: Watcher) => etcdApi.updateWatcher(b, v),
    done,
  );
  return (
    <EtcdPanel
      area="observers"
      editing={editing}
      open={state.open}
      size={620}
      okDisabled={!valid || !changed || save.isPending}
      onOk={() => save.mutate(trimDeep(form.getFieldsValue(true)) as Watcher)}
      onClose={done}
    >
      <Form form={form} layout="vertical" onValuesChange={edited}>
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
    </EtcdPanel>
  );
}

export function ObserversScreen() {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  const flip = useEtcdChange(
    LIST_QUERIES.observers,
    (w: Watcher) => etcdApi.updateWatcher(brokerName, w),
    t('etcdArea.observers.updated'),
  );
  return (
    <EtcdList<Watcher>
      area="observers"
      nameParam="observer"
      namesParam="observers"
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
      remove={(name) => etcdApi.deleteWatcher(brokerName, name)}
      removeMany={(names) => etcdApi.deleteWatchers(brokerName, names)}
      panel={(state, close) => <ObserverPanel state={state} close={close} />}
    />
  );
}
