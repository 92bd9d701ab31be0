// The queues of an instance's queue module: search and type filter, the server-paged table with
// the options badge, deletion, and the creation panel with the options of the chosen type.
import { DeleteOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Badge, Button, Flex, Form, Input, Select, Tooltip } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { DataTable } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { withFilter } from '../../../components/common/tableState';
import { requiredRule } from '../../../components/common/validation';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { trimDeep } from '../../../lib/utils/format';
import { tarantoolPaths } from './paths';
import { useBrokerName, useChange, useCrumbs, useListState } from './common';
import { useOptionSection } from './OptionFields';
import { QUEUE_TYPES, tarantoolApi, type Queue } from './tarantoolApi';
import { optionLines, queueOptionFields } from './tarantoolLogic';
import { useFormValidity } from '../../../lib/hooks/useFormValidity';
import { RowButton } from '../../../components/common/RowButton';

type Lang = 'ru' | 'en';

function QueueCreatePanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const [form] = Form.useForm();
  const { valid, setValid, changed, setChanged, edited } = useFormValidity(form);
  const section = useOptionSection(form, () => setChanged(true));
  const type: string = Form.useWatch('type', form) ?? 'FIFO';
  const reset = () => {
    form.resetFields();
    setChanged(false);
    setValid(false);
    section.reset();
  };
  const create = useChange(
    (v: { queueName: string; type: string; options: Record<string, unknown> }) =>
      tarantoolApi.createQueue(brokerName, v.queueName, v.type, v.options),
    'useTarantoolGetQueues',
    t('tarantoolArea.queues.created'),
    () => {
      reset();
      onClose();
    },
  );
  return (
    <SideDrawer
      open={open}
      size={560}
      title={t('tarantoolArea.queues.createTitle')}
      closeText={t('tarantoolArea.cancel')}
      okText={t('tarantoolArea.create')}
      okDisabled={!valid || !changed || create.isPending}
      onOk={() => {
        const v = trimDeep(form.getFieldsValue(true)) as {
          queueName: string;
          type: string;
          options?: Record<string, unknown>;
        };
        create.mutate({ queueName: v.queueName, type: v.type, options: section.options(v.options) });
      }}
      onClose={() => {
        reset();
        onClose();
      }}
    >
      <Form
        form={form}
        layout="vertical"
        initialValues={{ type: 'FIFO', options: {} }}
        onValuesChange={edited}
      >
        <Form.Item name="queueName" label={t('tarantoolArea.queues.name')} rules={[requiredRule()]}>
          <Input aria-label={t('tarantoolArea.queues.name')} placeholder={t('tarantoolArea.enterValue')} />
        </Form.Item>
        <Form.Item name="type" label={t('tarantoolArea.queues.type')}>
          <Select
            aria-label={t('tarantoolArea.queues.type')}
            options={QUEUE_TYPES.map((q) => ({ value: q, label: q }))}
          />
        </Form.Item>
        {section.render(queueOptionFields(type))}
      </Form>
    </SideDrawer>
  );
}

export function QueueList() {
  const { t, i18n } = useTranslation();
  const lang: Lang = i18n.language.startsWith('ru') ? 'ru' : 'en';
  const confirm = useConfirm();
  const navigate = useNavigate();
  const brokerName = useBrokerName();
  const [, setParams] = useSearchParams();
  const { params, page, perPage, search } = useListState();
  const type = params.get('type') || undefined;
  const [creating, setCreating] = useState(false);
  const queues = useQuery({
    queryKey: ['useTarantoolGetQueues', brokerName, page, perPage, search, type],
    queryFn: () => tarantoolApi.getQueues({ brokerName, page, perPage, type, search }),
  });
  const remove = useChange(
    (queueName: string) => tarantoolApi.deleteQueue(brokerName, queueName),
    'useTarantoolGetQueues',
    t('tarantoolArea.queues.deleted'),
  );
  return (
    <div className="vorn-screen">
      <PageHeading title={t('tarantoolArea.queues.title')} breadcrumbs={useCrumbs()} />
      <Flex justify="space-between" gap={8} className="vorn-list-toolbar">
        <Flex gap={8} align="center">
          <AddressSearch placeholder={t('tarantoolArea.search')} />
          <span>{t('tarantoolArea.queues.type')}</span>
          <Select
            allowClear
            style={{ width: 200 }}
            aria-label={t('tarantoolArea.queues.type')}
            placeholder={t('tarantoolArea.chooseValue')}
            value={type}
            options={QUEUE_TYPES.map((q) => ({ value: q, label: q }))}
            onChange={(v?: string) => setParams((p) => withFilter(p, 'type', v ?? null))}
          />
        </Flex>
        <Button type="primary" onClick={() => setCreating(true)}>
          {t('tarantoolArea.queues.add')}
        </Button>
      </Flex>
      <DataTable<Queue>
        serverSide
        rows={queues.data?.queues ?? []}
        pageCount={queues.data?.pageCount ?? 1}
        loading={queues.isFetching}
        rowKey={(q) => q.name ?? ''}
        onRowClick={(q) => navigate(tarantoolPaths.queue(brokerName, q.name))}
        columns={[
          { id: 'id', header: t('tarantoolArea.queues.id') },
          { id: 'name', header: t('tarantoolArea.queues.name') },
          { id: 'type', header: t('tarantoolArea.queues.type') },
          { id: 'spaceName', header: t('tarantoolArea.queues.spaceName') },
          {
            id: 'options',
            header: t('tarantoolArea.queues.options'),
            cell: (q) => {
              const lines = optionLines(q.options, lang);
              return (
                <Tooltip
                  title={
                    lines.length > 0 ? (
                      <div data-testid="queue-options">
                        {lines.map((l) => (
                          <div key={l}>{l}</div>
                        ))}
                      </div>
                    ) : undefined
                  }
                >
                  <Badge count={lines.length} showZero color="gray" size="small" />
                </Tooltip>
              );
            },
          },
          {
            id: 'actions',
            header: '',
            width: '10%',
            cell: (q) =>
              hasPermission('canEditTarantoolQueue') ? (
                <RowButton
                  icon={<DeleteOutlined />}
                  action={t('tarantoolArea.remove')}
                  name={q.name}
                  stop
                  onClick={() =>
                    confirm(t('tarantoolArea.queues.deleteConfirm', { queueName: q.name }), () =>
                      remove.mutateAsync(q.name ?? '').catch(() => undefined),
                    )
                  }
                />
              ) : null,
          },
        ]}
      />
      <QueueCreatePanel open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}
