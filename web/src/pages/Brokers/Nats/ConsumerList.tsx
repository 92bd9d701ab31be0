// The consumers of every stream of a NATS broker, with the consumer form for adding and editing.
import { Button, Flex, Form, Input, Select } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { CustomParametersAccordion } from '../../../components/BrokerScreens/CustomParametersAccordion';
import { AddressSearch, boldQuestion, usePanelForm } from '../../../components/BrokerScreens/Parts';
import { ListScreen, menuColumn, usePagedList } from '../../../components/BrokerScreens/ListScreen';
import { useConfirm } from '../../../contexts/confirm';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { toast } from '../../../lib/toast';
import { formatDateTime, trimDeep } from '../../../lib/utils/format';
import { natsPaths } from './paths';
import { natsApi, type NatsConsumer } from './natsApi';
import { NATS_PARAM_DEFS, NATS_PARAM_KEYS } from './natsLogic';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

interface Values {
  name: string;
  streamName: string;
  config: Record<string, unknown>;
}

function ConsumerFormPanel({
  open,
  brokerName,
  consumer,
  onClose,
}: {
  open: boolean;
  brokerName: string;
  consumer?: NatsConsumer;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const editing = !!consumer;
  const start = (): Values => ({
    name: consumer?.name ?? '',
    streamName: consumer?.streamName ?? '',
    config: { ...(consumer?.config ?? {}) },
  });
  const { values, setValues, opened, busy, changed, submit: run } = usePanelForm<Values>(open, start);
  const valid = values.name.trim() !== '' && values.streamName.trim() !== '';
  const refresh = () =>
    Promise.all([
      client.invalidateQueries({ queryKey: ['useNatsBrokerConsumers'] }),
      client.invalidateQueries({ queryKey: ['useNatsGroupConsumers'] }),
    ]);
  const submit = () =>
    run(async () => {
      void refresh();
      await natsApi.createConsumer(brokerName, trimDeep(values));
      toast.success(editing ? t('natsArea.toasts.consumerUpdated') : t('natsArea.toasts.consumerCreated'));
      await refresh();
      onClose();
    });
  return (
    <SideDrawer
      open={open}
      size={640}
      title={editing ? t('natsArea.consumers.edit') : t('natsArea.consumers.add')}
      closeText={t('natsArea.form.cancel')}
      okText={editing ? t('natsArea.form.update') : t('natsArea.form.add')}
      okDisabled={!valid || !changed || busy}
      onOk={() => void submit()}
      onClose={onClose}
    >
      <Form layout="vertical">
        <Form.Item label={t('natsArea.form.name')} required htmlFor="nats-consumer-name">
          <Input
            id="nats-consumer-name"
            disabled={editing}
            placeholder={t('natsArea.form.enterValue')}
            value={values.name}
            onChange={(e) => setValues({ ...values, name: e.target.value })}
          />
        </Form.Item>
        <Form.Item label={t('natsArea.form.streamName')} required htmlFor="nats-consumer-stream">
          <Input
            id="nats-consumer-stream"
            disabled={editing}
            placeholder={t('natsArea.form.enterValue')}
            value={values.streamName}
            onChange={(e) => setValues({ ...values, streamName: e.target.value })}
          />
        </Form.Item>
        <Form.Item label={t('natsArea.form.description')} htmlFor="nats-consumer-description">
          <Input
            id="nats-consumer-description"
            value={typeof values.config.description === 'string' ? values.config.description : ''}
            onChange={(e) => setValues({ ...values, config: { ...values.config, description: e.target.value } })}
          />
        </Form.Item>
        <CustomParametersAccordion
          resetKey={opened}
          initial={consumer?.config}
          keys={NATS_PARAM_KEYS}
          defs={NATS_PARAM_DEFS}
          value={values.config}
          onChange={(config) => setValues({ ...values, config })}
        />
      </Form>
    </SideDrawer>
  );
}

export default function NatsConsumerList() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const client = useQueryClient();
  const { natsBrokerName: brokerName = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<NatsConsumer | undefined>();
  const consumers = usePagedList(['useNatsBrokerConsumers'], { brokerName }, natsApi.allConsumers, {
    more: (p) => ({ orderBy: p.get('orderBy') || undefined }),
    waitForPage: true,
  });
  return (
    <ListScreen<NatsConsumer>
      title={t('natsArea.consumers.title')}
      breadcrumbs={brokerCrumbs(t, brokerName, natsPaths.broker(brokerName))}
      toolbar={
        <Flex gap={12} align="center" wrap className="vorn-list-toolbar">
          <AddressSearch />
          <Select
            aria-label={t('brokerScreens.sortOrder')}
            style={{ width: 180 }}
            value={params.get('orderBy') ?? 'NEWEST_FIRST'}
            options={[
              { value: 'NEWEST_FIRST', label: t('brokerScreens.newestFirst') },
              { value: 'OLDEST_FIRST', label: t('brokerScreens.oldestFirst') },
            ]}
            onChange={(v: string) =>
              setParams((p) => {
                const n = new URLSearchParams(p);
                n.set('orderBy', v);
                return n;
              })
            }
          />
          <span style={{ flex: 1 }} />
          <Button type="primary" onClick={() => setAdding(true)}>
            {t('natsArea.consumers.add')}
          </Button>
        </Flex>
      }
      list={consumers}
      rowKey={(c) => `${c.streamName}/${c.name}`}
      columns={[
        { id: 'name', header: t('natsArea.columns.name') },
        { id: 'streamName', header: t('natsArea.columns.streamName') },
        { id: 'created', header: t('natsArea.columns.created'), cell: (c) => formatDateTime(c.created) },
        { id: 'numPending', header: t('natsArea.columns.numPending'), cell: (c) => String(c.numPending ?? 0) },
        { id: 'numWaiting', header: t('natsArea.columns.numWaiting'), cell: (c) => String(c.numWaiting ?? 0) },
        {
          id: 'numAckPending',
          header: t('natsArea.columns.numAckPending'),
          cell: (c) => String(c.numAckPending ?? 0),
        },
        {
          id: 'numRedelivered',
          header: t('natsArea.columns.numRedelivered'),
          cell: (c) => String(c.numRedelivered ?? 0),
        },
        menuColumn(
          (c) => c.name,
          (c) => [
            { key: 'edit', label: t('natsArea.menu.change'), onClick: () => setEditing(c) },
            {
              key: 'delete',
              danger: true,
              label: t('natsArea.menu.remove'),
              onClick: () =>
                confirm(boldQuestion(t('natsArea.consumers.deleteConfirm'), c.name ?? ''), async () => {
                  await natsApi.deleteConsumer(brokerName, c.streamName ?? '', c.name ?? '');
                  toast.success(t('natsArea.toasts.consumerDeleted'));
                  await client.invalidateQueries({ queryKey: ['useNatsBrokerConsumers'] });
                  await client.invalidateQueries({ queryKey: ['useNatsGroupConsumers'] });
                }),
            },
          ],
          '5%',
        ),
      ]}
    >
      <ConsumerFormPanel open={adding} brokerName={brokerName} onClose={() => setAdding(false)} />
      <ConsumerFormPanel
        open={!!editing}
        brokerName={brokerName}
        consumer={editing}
        onClose={() => setEditing(undefined)}
      />
    </ListScreen>
  );
}
