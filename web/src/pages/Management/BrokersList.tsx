// The broker registration list: search and kind filter in the address, one item per stored
// broker with its summary, last error, toggle and menu; the add and edit drawers and the copy
// dialog.
import { ExclamationCircleOutlined, InfoCircleOutlined, MoreOutlined, PlusOutlined } from '@ant-design/icons';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Drawer, Empty, Flex, Form, Input, Modal, Select, Spin, Switch } from 'antd';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { BrokerKindIcon } from '../../components/common/BrokerKindIcon';
import { MenuOnFirstClick, PopoverOnFirstClick } from '../../components/common/OnFirstClick';
import { OnceOpened } from '../../components/common/onDemand';
import { PageHeading } from '../../components/common/PageHeading';
import { Pager } from '../../components/common/Pager';
import { useConfirm } from '../../contexts/confirm';
import { useDrawerZIndex } from '../../contexts/drawers';
import { endpoints, type ManagementBroker } from '../../lib/api/endpoints';
import { queryKey, useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import {
  editRecord,
  kindOptions,
  newRecord,
  prepareRecord,
  sortByNameThenKind,
  summaryRows,
  type Rec,
  withReason,
} from '../Brokers/brokerLogic';
import { playConfetti } from './confetti';
import { BrokerFields, loadRegistrations, useRegistration } from './BrokerForm';
import { useFormValidity } from '../../lib/hooks/useFormValidity';

const PER_PAGE = 15;

// What every change refreshes: the list, the sidebar's reads and the templated queues, those shown
// now at once and the others when next shown (the query cache reads an invalidated read again on
// mount, a read held by a disabled observer too, as the header's search holds the brokers).
function useBrokerRefresh() {
  const client = useQueryClient();
  return () => {
    for (const key of ['getManagementBrokers', 'getBrokers', 'getBrokersOrder', 'getAllTemplatedQueues'])
      void client.invalidateQueries({ queryKey: [key] });
  };
}

// `onStored` gets the record that an addition stored although it failed verification: the drawer
// goes on as that record's edit, so that the corrected form updates it.
function BrokerDrawer({
  open,
  stored,
  onClose,
  onStored,
}: {
  open: boolean;
  stored?: ManagementBroker;
  onClose: () => void;
  onStored: (broker: ManagementBroker) => void;
}) {
  const { t } = useTranslation();
  const [form] = Form.useForm();
  const [, setParams] = useSearchParams();
  const refresh = useBrokerRefresh();
  const editing = stored !== undefined;
  const [kind, setKind] = useState<string | undefined>();
  const { valid, setValid, changed, setChanged, edited } = useFormValidity(form);
  const z = useDrawerZIndex(open);
  useEffect(() => {
    if (!open) return;
    const start = editing ? editRecord(stored as Rec) : {};
    form.resetFields();
    form.setFieldsValue(start);
    setKind(stored?.type);
    setChanged(false);
    setValid(false);
  }, [open, stored, editing, form]);
  const close = () => {
    form.resetFields();
    setKind(undefined);
    onClose();
  };
  const add = useApiMutation((r: Rec) => endpoints.addBroker(r), [], {
    onSuccess: (answer) => {
      if (answer.enabled) {
        toast.success(t('brokersArea.created'));
        close();
        playConfetti(1500);
      } else {
        toast.error(t('brokersArea.errorTitle'), withReason(t('brokersArea.notValidated'), answer.lastError));
        onStored(answer);
      }
      refresh();
      setParams((p) => {
        const next = new URLSearchParams(p);
        next.set('page', '1');
        next.set('perPage', String(PER_PAGE));
        return next;
      });
    },
  });
  const update = useApiMutation((r: Rec) => endpoints.updateBroker(r), [], {
    onSuccess: (answer) => {
      refresh();
      if (answer.verified) {
        toast.success(t('brokersArea.updated'));
        close();
      } else {
        toast.error(t('brokersArea.validationError'), withReason(t('brokersArea.notValidated'), answer.lastError));
      }
    },
  });
  const pending = add.isPending || update.isPending;
  const kindSelect = (
    <Form.Item label={t('brokersArea.form.kind')} required>
      <Select
        aria-label={t('brokersArea.form.kind')}
        value={kind}
        disabled={editing}
        placeholder={t('brokersArea.chooseBroker')}
        options={kindOptions()}
        onChange={(v: string) => {
          // A chosen kind starts the whole form afresh.
          form.resetFields();
          form.setFieldsValue(newRecord(v));
          setKind(v);
          edited();
        }}
      />
    </Form.Item>
  );
  const submit = () => {
    const values = { ...form.getFieldsValue(true), type: kind } as Rec;
    const record = prepareRecord(editing ? { ...values, id: stored?.id } : values);
    if (editing) update.mutate(record);
    else add.mutate(record);
  };
  return (
    <Drawer
      open={open}
      zIndex={z}
      size={560}
      title={editing ? t('brokersArea.editTitle') : t('brokersArea.addTitle')}
      onClose={() => !pending && close()}
      destroyOnHidden
      footer={
        <Flex justify="flex-end" gap={8}>
          <Button onClick={close} disabled={pending}>
            {t('action.cancel')}
          </Button>
          <Button type="primary" disabled={!kind || !changed || !valid || pending} onClick={submit}>
            {pending
              ? t('brokersArea.validating')
              : editing
                ? t('brokersArea.submitUpdate')
                : t('brokersArea.submitAdd')}
          </Button>
        </Flex>
      }
    >
      <Form form={form} layout="vertical" onValuesChange={edited}>
        <BrokerFields form={form} kind={kind} kindSelect={kindSelect} />
      </Form>
    </Drawer>
  );
}

function CopyModal({ broker, onClose }: { broker?: ManagementBroker; onClose: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const refresh = useBrokerRefresh();
  useEffect(() => setName(broker?.name ?? ''), [broker]);
  const copy = useApiMutation((p: { id: number; name: string }) => endpoints.copyBrokerById(p.id, p.name), [], {
    onSuccess: () => {
      refresh();
      toast.success(t('brokersArea.copied'));
      onClose();
    },
  });
  return (
    <Modal
      open={broker !== undefined}
      title={t('brokersArea.copyTitle')}
      onCancel={onClose}
      okText={copy.isPending ? t('brokersArea.copying') : t('brokersArea.copy')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: name.trim() === '' || copy.isPending }}
      onOk={() => broker?.id !== undefined && copy.mutate({ id: broker.id, name: name.trim() })}
      destroyOnHidden
      width={420}
    >
      <Form layout="vertical">
        <Form.Item label={t('brokersArea.form.name')} required>
          <Input aria-label={t('brokersArea.form.name')} value={name} onChange={(e) => setName(e.target.value)} />
        </Form.Item>
      </Form>
    </Modal>
  );
}

function Summary({ broker }: { broker: ManagementBroker }) {
  const { t } = useTranslation();
  const arrived = useRegistration(broker.type);
  if (!arrived) return <Spin size="small" />;
  const rows = summaryRows(broker as Rec);
  if (rows.length === 0) return <span>{t('brokersArea.noSummary')}</span>;
  return (
    <div className="vorn-broker-summary" data-testid={`summary-${broker.name}`}>
      {rows.map(([label, value]) => (
        <div key={label} className="vorn-broker-summary-row">
          <span className="vorn-broker-summary-label">{label.startsWith('brokersArea.') ? t(label) : label}</span>
          <span className="vorn-broker-summary-value">{value}</span>
        </div>
      ))}
    </div>
  );
}

// A row's icon button that shows its content in a popover when clicked.
function PopoverButton(p: { label: string; icon: ReactNode; danger?: boolean; content: ReactNode }) {
  return (
    <PopoverOnFirstClick content={p.content}>
      <Button type="text" size="small" danger={p.danger} icon={p.icon} aria-label={p.label} />
    </PopoverOnFirstClick>
  );
}

function Item({ broker, onEdit, onCopy }: { broker: ManagementBroker; onEdit: () => void; onCopy: () => void }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const refresh = useBrokerRefresh();
  const enable = useApiMutation((id: number) => endpoints.enableBrokerById(id), [], {
    onSuccess: (answer) => {
      refresh();
      if (answer.enabled) toast.success(t('brokersArea.enabled'));
      else toast.error(t('brokersArea.errorTitle'), withReason(t('brokersArea.notValidated'), answer.lastError));
    },
  });
  const disable = useApiMutation((id: number) => endpoints.disableBrokerById(id), [], {
    onSuccess: () => {
      refresh();
      toast.success(t('brokersArea.disabled'));
    },
  });
  const remove = useApiMutation((id: number) => endpoints.deleteBrokerById(id), [], {
    onSuccess: () => {
      refresh();
      toast.success(t('brokersArea.deleted'));
    },
  });
  const busy = enable.isPending || disable.isPending;
  const toggle = () => {
    if (broker.id === undefined) return;
    if (broker.enabled) disable.mutate(broker.id);
    else enable.mutate(broker.id);
  };
  return (
    <Flex align="center" gap={10} className="vorn-broker-item" data-testid={`broker-${broker.name}`}>
      <BrokerKindIcon kind={broker.type} />
      <span className="vorn-broker-item-name">{broker.name}</span>
      <PopoverButton
        label={t('brokersArea.info')}
        icon={<InfoCircleOutlined />}
        content={<Summary broker={broker} />}
      />
      {broker.lastError && (
        <PopoverButton
          label={t('brokersArea.lastError')}
          icon={<ExclamationCircleOutlined />}
          danger
          content={<div className="vorn-broker-error">{broker.lastError}</div>}
        />
      )}
      <span style={{ flex: 1 }} />
      {busy ? (
        <Spin size="small" />
      ) : (
        <Switch size="small" checked={!!broker.enabled} onChange={toggle} aria-label={t('brokersArea.toggle')} />
      )}
      <MenuOnFirstClick
        menu={{
          items: [
            { key: 'edit', label: t('brokersArea.edit') },
            { key: 'copy', label: t('brokersArea.copy') },
            { key: 'toggle', label: broker.enabled ? t('brokersArea.hide') : t('brokersArea.show') },
            { key: 'delete', danger: true, label: t('action.remove') },
          ],
          onClick: ({ key }) => {
            if (key === 'edit') onEdit();
            else if (key === 'copy') onCopy();
            else if (key === 'toggle') toggle();
            else if (broker.id !== undefined)
              confirm(t('brokersArea.deleteConfirm', { brokerName: broker.name }), () =>
                remove.mutateAsync(broker.id!),
              );
          },
        }}
      >
        <Button type="text" icon={<MoreOutlined />} aria-label="menu" />
      </MenuOnFirstClick>
    </Flex>
  );
}

// The read the list starts with, on page 1 where it opens (see routes/preload.ts).
export function brokersListReads(_pathname: string, params: URLSearchParams) {
  const search = params.get('search') ?? '';
  const type = params.get('type') ?? '';
  const request = { page: 1, perPage: PER_PAGE, ...(search ? { search } : {}), ...(type ? { type } : {}) };
  return [
    { queryKey: queryKey('getManagementBrokers', request), queryFn: () => endpoints.getManagementBrokers(request) },
  ];
}

export default function BrokersList() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const search = params.get('search') ?? '';
  const type = params.get('type') ?? '';
  const page = Math.max(1, Number(params.get('page')) || 1);
  const perPage = Math.max(1, Number(params.get('perPage')) || PER_PAGE);
  // Opening the list starts at page 1 with 15 per page.
  useEffect(() => {
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        next.set('page', '1');
        next.set('perPage', String(PER_PAGE));
        return next;
      },
      { replace: true },
    );
    // once, when the list opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const request = useMemo(
    () => ({ page, perPage, ...(search ? { search } : {}), ...(type ? { type } : {}) }),
    [page, perPage, search, type],
  );
  const list = useEndpointQuery('getManagementBrokers', [request], { placeholderData: (prev) => prev });
  const [drawer, setDrawer] = useState<{ open: boolean; broker?: ManagementBroker }>({ open: false });
  // The drawer opens once every kind's registration code is there, so that a chosen kind shows its
  // fields at once and a record is filled and sent by its kind's rules (a failed load leaves that
  // kind's fields to their own loading).
  useEffect(() => void loadRegistrations(), []);
  const openDrawer = (broker?: ManagementBroker) =>
    void loadRegistrations()
      .catch(() => undefined)
      .then(() => setDrawer({ open: true, broker }));
  const [copied, setCopied] = useState<ManagementBroker | undefined>();
  const rows = sortByNameThenKind(list.data?.brokers ?? []);
  const write = (name: string, value: string) => {
    const next = new URLSearchParams(params);
    if (value) next.set(name, value);
    else next.delete(name);
    next.set('page', '1');
    if (name === 'type') next.set('perPage', String(PER_PAGE));
    setParams(next);
  };
  return (
    <>
      <PageHeading title={t('managementArea.title')} />
      <Flex gap={8} wrap="wrap" align="center" className="vorn-list-toolbar">
        <Input.Search
          defaultValue={search}
          placeholder={t('search')}
          aria-label={t('search')}
          allowClear
          style={{ width: 240 }}
          onSearch={(v) => write('search', v.trim())}
        />
        <Select
          aria-label={t('brokersArea.chooseBroker')}
          placeholder={t('brokersArea.chooseBroker')}
          value={type || undefined}
          style={{ width: 220 }}
          onChange={(v: string) => write('type', v ?? '')}
          options={[{ value: '', label: t('brokersArea.showAll') }, ...kindOptions()]}
        />
        <span style={{ flex: 1 }} />
        <Button type="primary" icon={<PlusOutlined />} onClick={() => openDrawer()}>
          {t('brokersArea.addTitle')}
        </Button>
      </Flex>
      {list.isLoading ? (
        <Spin />
      ) : rows.length === 0 ? (
        <Empty description={t('brokersArea.noData')} />
      ) : (
        <Flex vertical gap={6} className="vorn-broker-list">
          {rows.map((b) => (
            <Item key={b.id} broker={b} onEdit={() => openDrawer(b)} onCopy={() => setCopied(b)} />
          ))}
        </Flex>
      )}
      <Pager pageCount={list.data?.pageCount ?? 1} defaultPageSize={PER_PAGE} sizes={[15, 30, 50]} />
      <OnceOpened open={drawer.open}>
        <BrokerDrawer
          open={drawer.open}
          stored={drawer.broker}
          onClose={() => setDrawer({ open: false })}
          onStored={(broker) => setDrawer({ open: true, broker })}
        />
      </OnceOpened>
      <OnceOpened open={copied !== undefined}>
        <CopyModal broker={copied} onClose={() => setCopied(undefined)} />
      </OnceOpened>
    </>
  );
}
