// The keys of a cluster with their values and time to live, and the key form.
import { Form, Input, InputNumber } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { trimDeep } from '../../../lib/utils/format';
import { etcdApi, type EtcdKey } from './etcdApi';
import { EtcdList, EtcdPanel, useEtcdBroker, useEtcdSave, type PanelState } from './EtcdList';

function KeyPanel({ state, close }: { state: PanelState<EtcdKey>; close: () => void }) {
  const { t } = useTranslation();
  const [form] = Form.useForm<EtcdKey>();
  const [changed, setChanged] = useState(false);
  const editing = state.row !== undefined;
  const ttlLabel = [t('etcdArea.keys.duration'), t('etcdArea.keys.in'), t('etcdArea.keys.sec')].join(' ');
  useEffect(() => {
    if (!state.open) return;
    form.resetFields();
    if (state.row)
      form.setFieldsValue({ ...state.row, ttl: state.row.ttl && state.row.ttl > 0 ? state.row.ttl : undefined });
    setChanged(false);
  }, [state.open, state.row, form]);
  const done = () => {
    form.resetFields();
    close();
  };
  const save = useEtcdSave(
    'keys',
    editing,
    (b, v: EtcdKey) => etcdApi.createKey(b, v),
    (b, v: EtcdKey) => etcdApi.updateKey(b, v),
    done,
  );
  const key = Form.useWatch('key', form);
  // A value that is not UTF-8 text cannot be edited without changing its bytes: read-only.
  const binary = editing && state.row?.binary === true;
  const binaryText = t('etcdArea.keys.binary', { size: state.row?.byteSize ?? 0 });
  return (
    <EtcdPanel
      area="keys"
      editing={editing}
      open={state.open}
      size={520}
      okDisabled={binary || !key || !changed || save.isPending}
      onOk={() => {
        const v = trimDeep(form.getFieldsValue(true)) as EtcdKey;
        const record: EtcdKey = { key: v.key, value: v.value ?? '' };
        if (typeof v.ttl === 'number') record.ttl = v.ttl;
        save.mutate(record);
      }}
      onClose={done}
    >
      <Form form={form} layout="vertical" onValuesChange={() => setChanged(true)}>
        <Form.Item name="key" label={t('etcdArea.keys.key')} required>
          <Input aria-label={t('etcdArea.keys.key')} readOnly={editing} placeholder={t('etcdArea.enterValue')} />
        </Form.Item>
        <Form.Item name="ttl" label={ttlLabel} normalize={(v: number | null) => (v === null ? undefined : v)}>
          <InputNumber aria-label={ttlLabel} style={{ width: '100%' }} precision={0} disabled={binary} />
        </Form.Item>
        <Form.Item name="value" label={t('etcdArea.keys.value')} extra={binary ? binaryText : undefined}>
          <Input aria-label={t('etcdArea.keys.value')} readOnly={binary} disabled={binary} />
        </Form.Item>
      </Form>
    </EtcdPanel>
  );
}

export function KeysScreen() {
  const { t } = useTranslation();
  const brokerName = useEtcdBroker();
  return (
    <EtcdList<EtcdKey>
      area="keys"
      nameParam="key"
      namesParam="keys"
      fetch={etcdApi.getKeys}
      name={(k) => k.key}
      columns={[
        { id: 'key', header: t('etcdArea.keys.key'), width: '25%' },
        {
          id: 'value',
          header: t('etcdArea.keys.value'),
          width: '25%',
          cell: (k) => (k.binary ? t('etcdArea.keys.binary', { size: k.byteSize ?? 0 }) : (k.value ?? '')),
        },
        {
          id: 'ttl',
          header: [t('etcdArea.keys.duration'), t('etcdArea.keys.in'), t('etcdArea.keys.sec')].join(' '),
          width: '45%',
          // a key without a lease reads 0
          cell: (k) => (typeof k.ttl === 'number' && k.ttl > 0 ? String(k.ttl) : ''),
        },
      ]}
      remove={(name) => etcdApi.deleteKey(brokerName, name)}
      removeMany={(names) => etcdApi.deleteKeys(brokerName, names)}
      panel={(state, close) => <KeyPanel state={state} close={close} />}
    />
  );
}
