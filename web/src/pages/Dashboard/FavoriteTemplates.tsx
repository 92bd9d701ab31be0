// "Мои шаблоны": the queues that hold the user's templates, active and inactive, as trees of
// brokers and queues; an opened queue lists its templates with their menus.
import { FileTextOutlined, PlusOutlined, ShareAltOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Button, Spin, Tabs, Tooltip } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { BrokerKindIcon } from '../../components/common/BrokerKindIcon';
import { RowMenu, type RowMenuItem } from '../../components/common/RowMenu';
import { templateTarget } from '../../components/HeaderNavBar/globalSearch';
import type { TemplateKind } from '../../components/Templates/templateForms';
import { reportError } from '../../lib/api/errors';
import { endpoints, type TemplateHeader, type TemplateQueue } from '../../lib/api/endpoints';
import { useFeature } from '../../lib/features';
import { toast } from '../../lib/toast';
import { reported, TEMPLATED_QUEUES_KEY, useAvaliableBrokers, useTemplatedQueues } from './dashboardApi';
import { CardLoader, Counter, DashboardCard } from './DashboardCard';
import { getCombinedTemplates, type TemplateTreeRow } from './dashboardLogic';
import { CopyTemplateDrawer, CreateTemplateDrawer, SendPanel, ShareTemplateModal } from './panels';
import type { SendTarget } from './SendPanels';
import { NoteRow, TreeRow } from './TreeRow';

const TEMPLATE_LISTS = ['getTemplateHeaders', 'getAllTemplateHeaders', TEMPLATED_QUEUES_KEY[0]];

type Tab = 'active' | 'inactive';

interface Open {
  sending?: SendTarget;
  copying?: { id: number; kind: TemplateKind; initial: Record<string, string | undefined> };
  sharing?: number;
}

function TemplateRow({
  template,
  queue,
  tab,
  open,
  setOpen,
}: {
  template: TemplateHeader;
  queue: TemplateQueue;
  tab: Tab;
  open: Open;
  setOpen: (o: Open) => void;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const sharing = useFeature('broker.shareTemplate');
  const { running } = useAvaliableBrokers();
  const [loading, setLoading] = useState(false);
  const client = useQueryClient();
  // At once, without a question; every template list is read again.
  const remove = async (id: number) => {
    await endpoints.deleteTemplate(id);
    toast.success(t('dashboard.templates.deleted'));
    await Promise.all(TEMPLATE_LISTS.map((k) => client.invalidateQueries({ queryKey: [k] })));
  };
  const id = template.id!;
  const kind = (queue.brokerType ?? '').toUpperCase() as TemplateKind;
  const use = async () => {
    setLoading(true);
    try {
      const record = await endpoints.getTemplate(id).catch((e) => {
        void reportError(e);
        return undefined;
      });
      if (!record) return;
      setOpen({
        sending: {
          brokerType: kind,
          brokerName: queue.brokerName ?? '',
          name: queue.name ?? '',
          parent: queue.parent,
          template: record,
        },
      });
    } finally {
      setLoading(false);
    }
  };
  const items: RowMenuItem[] = [
    ...(tab === 'active'
      ? [
          { key: 'use', label: t('dashboard.templates.use'), onClick: () => void use() },
          ...(sharing
            ? [{ key: 'share', label: t('dashboard.templates.share'), onClick: () => setOpen({ sharing: id }) }]
            : []),
        ]
      : []),
    {
      key: 'copy',
      label: t('dashboard.templates.copy'),
      onClick: () =>
        setOpen({
          copying: {
            id,
            kind,
            initial: { broker: queue.brokerName, ...(kind === 'REDIS' ? { stream: queue.parent } : {}) },
          },
        }),
    },
    {
      key: 'delete',
      label: t('dashboard.templates.delete'),
      danger: true,
      onClick: () => void reported(() => remove(id)),
    },
  ];
  const idle = !open.sending && !open.copying && open.sharing === undefined;
  return (
    <TreeRow
      depth={2}
      label={template.name}
      testId="dashboard-template-row"
      after={
        <>
          {template.isShared && (
            <Tooltip title={t('dashboard.templates.sharedWithMe')}>
              <ShareAltOutlined aria-label={t('dashboard.templates.sharedWithMe')} />
            </Tooltip>
          )}
          {loading && <Spin size="small" />}
        </>
      }
      menu={<RowMenu items={items} label={`${template.name}: menu`} />}
      onDoubleClick={() => {
        if (!idle || !running(queue.brokerName)) return;
        const to = templateTarget({ ...template, queue });
        if (to) navigate(to);
      }}
    />
  );
}

function QueueTemplates({
  queue,
  tab,
  open,
  setOpen,
}: {
  queue: TemplateQueue;
  tab: Tab;
  open: Open;
  setOpen: (o: Open) => void;
}) {
  const headers = useQuery({
    queryKey: ['getTemplateHeaders', queue.brokerName, queue.name, queue.brokerType, queue.parent],
    queryFn: () =>
      endpoints.getTemplateHeaders({
        brokerName: queue.brokerName ?? '',
        queueName: queue.name ?? '',
        brokerType: queue.brokerType,
        queueParent: queue.parent,
      }),
    refetchOnMount: 'always',
  });
  if (headers.isLoading) return <NoteRow depth={2} text="…" />;
  return (
    <>
      {(headers.data ?? []).map((h) => (
        <TemplateRow key={h.id} template={h} queue={queue} tab={tab} open={open} setOpen={setOpen} />
      ))}
    </>
  );
}

function TemplateTree({
  rows,
  tab,
  open,
  setOpen,
}: {
  rows: TemplateTreeRow[];
  tab: Tab;
  open: Open;
  setOpen: (o: Open) => void;
}) {
  return (
    <ul className="vorn-dashboard-rows">
      {rows.map((head) => (
        <TreeRow
          key={head.key}
          depth={0}
          opens
          label={head.title}
          icon={<BrokerKindIcon kind={head.brokerType} />}
          testId="dashboard-template-broker"
        >
          {() =>
            head.children!.map((q) => (
              <TreeRow
                key={q.key}
                depth={1}
                opens
                label={q.parent ? `${q.title} (${q.parent})` : q.title}
                testId="dashboard-template-queue"
              >
                {() => <QueueTemplates queue={q.templateInfo!} tab={tab} open={open} setOpen={setOpen} />}
              </TreeRow>
            ))
          }
        </TreeRow>
      ))}
    </ul>
  );
}

export function FavoriteTemplates() {
  const { t } = useTranslation();
  const queues = useTemplatedQueues();
  const [creating, setCreating] = useState(false);
  const [chosen, setChosen] = useState<Tab>();
  const [open, setOpen] = useState<Open>({});
  const active = queues.data?.active ?? [];
  const inactive = queues.data?.inactive ?? [];
  const tab: Tab = chosen ?? (active.length === 0 && inactive.length > 0 ? 'inactive' : 'active');
  return (
    <DashboardCard
      testId="dashboard-templates"
      icon={<FileTextOutlined />}
      title={t('dashboard.cards.templates')}
      action={
        <Tooltip title={t('dashboard.templates.create')}>
          <Button
            shape="round"
            icon={<PlusOutlined />}
            aria-label={t('dashboard.templates.create')}
            onClick={() => setCreating(true)}
          />
        </Tooltip>
      }
      counters={
        <>
          <Counter loading={queues.isLoading} value={queues.data?.count} label={t('dashboard.templates.personal')} />
          <Counter loading={queues.isLoading} value={active.length} label={t('dashboard.templates.active')} />
          <Counter
            loading={queues.isLoading}
            value={queues.data?.publicCount}
            label={t('dashboard.templates.shared')}
          />
        </>
      }
    >
      {queues.isLoading ? (
        <CardLoader />
      ) : (
        <Tabs
          size="small"
          className="vorn-dashboard-tabs"
          activeKey={tab}
          onChange={(k) => setChosen(k as Tab)}
          items={[
            {
              key: 'active',
              label: t('dashboard.templates.active'),
              disabled: active.length === 0,
              children: <TemplateTree rows={getCombinedTemplates(active)} tab="active" open={open} setOpen={setOpen} />,
            },
            {
              key: 'inactive',
              label: t('dashboard.templates.inactive'),
              disabled: inactive.length === 0,
              children: (
                <TemplateTree rows={getCombinedTemplates(inactive)} tab="inactive" open={open} setOpen={setOpen} />
              ),
            },
          ]}
        />
      )}
      <CreateTemplateDrawer open={creating} onClose={() => setCreating(false)} />
      {open.copying && (
        <CopyTemplateDrawer
          open
          templateId={open.copying.id}
          kind={open.copying.kind}
          initial={open.copying.initial}
          onClose={() => setOpen({})}
        />
      )}
      <ShareTemplateModal templateId={open.sharing} onClose={() => setOpen({})} />
      <SendPanel target={open.sending} onClose={() => setOpen({})} />
    </DashboardCard>
  );
}
