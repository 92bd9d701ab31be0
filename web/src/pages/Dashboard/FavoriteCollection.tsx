// "Мои коллекции": the favorite REST collections; an opened one lists its requests, each with a
// menu to send it in a side panel, rename, duplicate or delete it.
import { ApiOutlined } from '@ant-design/icons';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Flex, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RowMenu } from '../../components/common/RowMenu';
import { toast } from '../../lib/toast';
import { restApi, type Collection, type HttpRequest } from '../Rest/restApi';
import { methodLabel, METHOD_COLORS } from '../Rest/restLogic';
import { favoriteList, reported, runOp, useFavorites } from './dashboardApi';
import { CardLoader, Counter, DashboardCard } from './DashboardCard';
import { DeleteDialog, NameDialog, RequestView, SidePanel } from './panels';
import { favoriteNamed } from './dashboardLogic';
import { NoteRow, TreeRow } from './TreeRow';

const COLLECTIONS_KEY = ['rest', 'collections'];
const requestsKey = (collectionId: number) => ['rest', 'dashboardRequests', collectionId];

type Dialog = { kind: 'edit' | 'delete'; request: HttpRequest } | undefined;

function DashboardRequestDropdown({
  request,
  onSend,
  onDialog,
  onChanged,
}: {
  request: HttpRequest;
  onSend: () => void;
  onDialog: (d: Dialog) => void;
  onChanged: (text: string) => Promise<void>;
}) {
  const { t } = useTranslation();
  return (
    <RowMenu
      label={`${request.name}: menu`}
      items={[
        { key: 'send', label: t('dashboard.collections.send'), onClick: onSend },
        { key: 'edit', label: t('restArea.menu.editRequest'), onClick: () => onDialog({ kind: 'edit', request }) },
        {
          key: 'copy',
          label: t('restArea.menu.copyRequest'),
          onClick: () =>
            void reported(async () => {
              await restApi.copyRequest(request.id!);
              await onChanged('requestCopied');
            }),
        },
        {
          key: 'delete',
          label: t('restArea.menu.deleteRequest'),
          danger: true,
          onClick: () => onDialog({ kind: 'delete', request }),
        },
      ]}
    />
  );
}

function RequestRows({
  collection,
  onSend,
  onDialog,
  onChanged,
}: {
  collection: Collection;
  onSend: (r: HttpRequest) => void;
  onDialog: (d: Dialog) => void;
  onChanged: (text: string) => Promise<void>;
}) {
  const { t } = useTranslation();
  const requests = useQuery({
    queryKey: requestsKey(collection.id),
    queryFn: () => runOp<HttpRequest[]>('getRequests', { collectionId: collection.id, showInternal: true }),
    refetchOnMount: 'always',
  });
  if (requests.isLoading) return <NoteRow depth={1} text="…" />;
  const list = requests.data ?? [];
  if (list.length === 0)
    return <NoteRow depth={1} text={t('dashboard.collections.noRequests')} testId="dashboard-no-requests" />;
  return (
    <>
      {list.map((r) => (
        <TreeRow
          key={r.id}
          depth={1}
          testId="dashboard-request-row"
          label={
            <Flex gap={8} component="span">
              <span style={{ color: METHOD_COLORS[r.method ?? ''] ?? undefined, fontWeight: 600 }}>
                {methodLabel(r.method)}
              </span>
              <span>{r.name}</span>
            </Flex>
          }
          menu={
            <DashboardRequestDropdown request={r} onSend={() => onSend(r)} onDialog={onDialog} onChanged={onChanged} />
          }
        />
      ))}
    </>
  );
}

function CollectionsBody() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const favorites = useFavorites();
  const collections = useQuery({
    queryKey: COLLECTIONS_KEY,
    queryFn: restApi.getCollections,
    refetchOnMount: 'always',
  });
  const [sending, setSending] = useState<{ request: HttpRequest; collectionId: number }>();
  const [dialog, setDialog] = useState<Dialog>();
  const shown = favoriteNamed(collections.data ?? [], favoriteList(favorites), 'COLLECTION');
  // After a change: the collections, their requests and folder contents are read again.
  const changed = async (text: string) => {
    toast.success(t(`restArea.done.${text}`));
    await client.invalidateQueries({ queryKey: ['rest'] });
  };
  if (favorites.isLoading || collections.isLoading) return <CardLoader />;
  return (
    <>
      <ul className="vorn-dashboard-rows">
        {shown.map((c) => (
          <TreeRow key={c.id} depth={0} opens label={c.name} testId="dashboard-collection-row">
            {() => (
              <RequestRows
                collection={c}
                onSend={(request) => setSending({ request, collectionId: c.id })}
                onDialog={setDialog}
                onChanged={changed}
              />
            )}
          </TreeRow>
        ))}
      </ul>
      <SidePanel
        open={!!sending}
        title={
          <Flex gap={8}>
            <span>{t('dashboard.collections.send')}</span>
            <Typography.Text type="secondary">{sending?.request.name}</Typography.Text>
          </Flex>
        }
        onClose={() => setSending(undefined)}
      >
        {sending && (
          <div className="vorn-dashboard-request">
            <RequestView
              embed={{ repeatedSend: false }}
              selected={{ kind: 'REQUEST', id: sending.request.id! }}
              onSaved={() => client.invalidateQueries({ queryKey: ['rest'] })}
            />
          </div>
        )}
      </SidePanel>
      <NameDialog
        open={dialog?.kind === 'edit'}
        title={t('restArea.menu.editRequest')}
        label={t('restArea.names.request')}
        initial={dialog?.request.name ?? ''}
        onClose={() => setDialog(undefined)}
        onConfirm={async (name) => {
          const r = dialog!.request;
          await reported(async () => {
            await restApi.updateRequest({ type: 'REQUEST', url: r.url?.trim(), id: r.id, name, method: r.method });
            await changed('requestUpdated');
          });
        }}
      />
      <DeleteDialog
        open={dialog?.kind === 'delete'}
        title={t('restArea.menu.deleteRequest')}
        question={`${t('restArea.confirmDelete.request')}${dialog?.request.name ?? ''}?`}
        onClose={() => setDialog(undefined)}
        onConfirm={async () => {
          const r = dialog!.request;
          await reported(async () => {
            await restApi.deleteRequest(r.id!);
            await changed('requestDeleted');
          });
        }}
      />
    </>
  );
}

export function FavoriteCollection() {
  const { t } = useTranslation();
  const favorites = useFavorites();
  const collections = useQuery({
    queryKey: COLLECTIONS_KEY,
    queryFn: restApi.getCollections,
    refetchOnMount: 'always',
  });
  const count = favoriteList(favorites).filter((f) => (f.type ?? '').toUpperCase() === 'COLLECTION').length;
  return (
    <DashboardCard
      testId="dashboard-collections"
      icon={<ApiOutlined />}
      title={t('dashboard.cards.collections')}
      counters={<Counter loading={collections.isLoading || favorites.isLoading} value={count} />}
    >
      <CollectionsBody />
    </DashboardCard>
  );
}
