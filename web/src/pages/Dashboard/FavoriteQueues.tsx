// "Мои очереди": the favorite topics, queues, streams and groups of the available brokers as a
// tree, with a menu on each favorite (send, clear a Kafka topic, remove from favorites).
import { InboxOutlined } from '@ant-design/icons';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { BrokerKindIcon } from '../../components/common/BrokerKindIcon';
import { RowMenu, type RowMenuItem } from '../../components/common/RowMenu';
import { useConfirm } from '../../contexts/confirm';
import type { Favorite } from '../../lib/api/endpoints';
import { toast } from '../../lib/toast';
import { kafkaApi } from '../Brokers/Kafka/kafkaApi';
import { TOPIC_QUERIES } from '../Brokers/Kafka/Topics/topicQueries';
import { reported, runOp, useAvaliableBrokers, useFavorites, useFavoritesRefresh, favoriteList } from './dashboardApi';
import { CardLoader, Counter, DashboardCard } from './DashboardCard';
import {
  addressOf,
  availableFavoriteCount,
  favoriteMessagesPath,
  getCombinedQueues,
  removedKey,
  removeQuestionKey,
  type QueueTreeRow,
} from './dashboardLogic';
import { SendPanel } from './panels';
import type { SendTarget } from './SendPanels';
import { NoteRow, TreeRow } from './TreeRow';

// The menu of a favorite: the send panel and the Kafka purge for leaves, removal for every favorite.
function FavoriteQueuesRowAction({ row, onSend }: { row: QueueTreeRow; onSend: (target: SendTarget) => void }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const client = useQueryClient();
  const refresh = useFavoritesRefresh();
  const { addresses } = useAvaliableBrokers();
  const f = row.rowInfo as Favorite;
  const name = f.resourceName ?? '';
  const kind = row.brokerType;
  const leaf = !row.children;
  const items: RowMenuItem[] = [];
  if (leaf)
    items.push({
      key: 'send',
      label: t('dashboard.queues.send'),
      onClick: () =>
        onSend({
          brokerType: kind,
          brokerName: row.brokerName,
          name,
          parent: kind === 'ARTEMIS' ? addressOf(name, addresses[row.brokerName]) : f.resourcePath,
        }),
    });
  if (leaf && kind === 'KAFKA')
    items.push({
      key: 'clear',
      label: t('dashboard.queues.clear'),
      onClick: () =>
        confirm(t('dashboard.queues.clearQuestion', { topicName: name }), () =>
          reported(async () => {
            await kafkaApi.purge(row.brokerName, name);
            toast.success(t('dashboard.queues.cleared', { topicName: name }));
            await Promise.all(
              [TOPIC_QUERIES.list, TOPIC_QUERIES.details].map((k) => client.invalidateQueries({ queryKey: [k] })),
            );
          }),
        ),
    });
  items.push({
    key: 'remove',
    label: t('dashboard.queues.remove'),
    danger: true,
    onClick: () =>
      confirm(t(removeQuestionKey(kind), { resourceName: name }), () =>
        reported(async () => {
          void refresh();
          await runOp('deleteFavorite', {
            resourceName: f.resourceName,
            brokerName: f.brokerName,
            resourcePath: f.resourcePath,
            brokerType: f.brokerType,
            type: f.type,
          });
          toast.success(t(removedKey(f.brokerType, f.type)));
          await refresh();
        }),
      ),
  });
  return <RowMenu items={items} label={`${name}: menu`} />;
}

function Rows({ rows, depth, onSend }: { rows: QueueTreeRow[]; depth: number; onSend: (target: SendTarget) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { addresses } = useAvaliableBrokers();
  return (
    <>
      {rows.map((row) => {
        const menu = row.rowInfo ? <FavoriteQueuesRowAction row={row} onSend={onSend} /> : undefined;
        if (!row.children)
          return (
            <TreeRow
              key={row.key}
              depth={depth}
              label={row.title}
              testId="dashboard-queue-row"
              menu={menu}
              onDoubleClick={() => {
                const to = favoriteMessagesPath(row.rowInfo!, addresses[row.brokerName]);
                if (to) navigate(to);
              }}
            />
          );
        return (
          <TreeRow
            key={row.key}
            depth={depth}
            opens
            label={row.title}
            icon={row.rowType === 'HEAD' ? <BrokerKindIcon kind={row.brokerType} /> : undefined}
            testId={row.rowType === 'HEAD' ? 'dashboard-broker-row' : 'dashboard-address-row'}
            menu={menu}
          >
            {() =>
              row.children!.length === 0 && row.rowType === 'SUBHEAD' ? (
                <NoteRow depth={depth + 1} text={t('dashboard.queues.empty')} testId="dashboard-no-queues" />
              ) : (
                <Rows rows={row.children!} depth={depth + 1} onSend={onSend} />
              )
            }
          </TreeRow>
        );
      })}
    </>
  );
}

function QueuesBody() {
  const favorites = useFavorites();
  const brokers = useAvaliableBrokers();
  const [sending, setSending] = useState<SendTarget>();
  // A failed read leaves what the card showed; the error notice tells of it.
  if (favorites.isLoading) return <CardLoader />;
  const rows = getCombinedQueues(favoriteList(favorites), brokers.names, brokers.addresses);
  return (
    <>
      <ul className="vorn-dashboard-rows">
        <Rows rows={rows} depth={0} onSend={setSending} />
      </ul>
      <SendPanel target={sending} onClose={() => setSending(undefined)} />
    </>
  );
}

export function FavoriteQueues() {
  const { t } = useTranslation();
  const favorites = useFavorites();
  const brokers = useAvaliableBrokers();
  const list = favoriteList(favorites);
  return (
    <DashboardCard
      testId="dashboard-queues"
      icon={<InboxOutlined />}
      title={t('dashboard.cards.queues')}
      counters={
        <Counter loading={favorites.isLoading || brokers.loading} value={availableFavoriteCount(list, brokers.names)} />
      }
    >
      <QueuesBody />
    </DashboardCard>
  );
}
