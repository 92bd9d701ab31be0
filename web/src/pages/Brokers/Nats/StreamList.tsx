// The stream list of a NATS broker: search, subject filter, favorites, and the row menu that sends,
// edits, purges and deletes.
import { App, Button } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams } from 'react-router';
import { ListScreen, menuColumn, useFavoriteList, useFavoriteRows } from '../../../components/BrokerScreens/ListScreen';
import { boldQuestion, ListToolbar, useForceDelete } from '../../../components/BrokerScreens/Parts';
import { SizeCell } from '../../../components/common/cells';
import { toast } from '../../../lib/toast';
import { formatDateTime, MISSING_VALUE } from '../../../lib/utils/format';
import { natsPaths } from './paths';
import { natsApi, type NatsStream } from './natsApi';
import { NatsSendPanel } from './NatsSend';
import { StreamFormPanel } from './StreamForm';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

export default function StreamList() {
  const { t } = useTranslation();
  const { modal } = App.useApp();
  const client = useQueryClient();
  const { natsBrokerName: brokerName = '' } = useParams();
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<NatsStream | undefined>();
  const [sending, setSending] = useState<NatsStream | undefined>();
  const favorites = useFavoriteRows<NatsStream>(
    { added: t('natsArea.favoriteAdded'), removed: t('natsArea.favoriteRemoved') },
    (s) => !!s.favorite,
    (s) => ({ brokerName, brokerType: 'NATS', type: 'STREAM', resourceName: s.name ?? '' }),
  );
  const streams = useFavoriteList('useNatsStreams', { brokerName }, natsApi.streams, {
    more: (params) => ({ subject: params.get('subject') || undefined }),
    waitForPage: true,
  });
  const refresh = () => client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
  const removal = useForceDelete<NatsStream>(
    (k) => t(k === 'delete' ? 'natsArea.menu.delete' : `natsArea.${k}`),
    (s) => (s.streamState?.msgs ?? 0) > 0,
    {
      remove: (name, force) => {
        void refresh();
        return natsApi.deleteStream(brokerName, name, force);
      },
      success: t('natsArea.toasts.deleted'),
      refresh,
    },
  );
  return (
    <ListScreen<NatsStream>
      title={t('natsArea.streams')}
      breadcrumbs={brokerCrumbs(t, brokerName, natsPaths.broker(brokerName))}
      toolbar={
        <ListToolbar
          searches={[{}, { name: 'subject', placeholder: t('natsArea.subjects') }]}
          action={
            <Button type="primary" onClick={() => setCreating(true)}>
              {t('natsArea.addStream')}
            </Button>
          }
        />
      }
      list={streams}
      rowKey={(s) => s.name ?? ''}
      columns={[
        favorites.column,
        {
          id: 'name',
          header: t('natsArea.columns.name'),
          cell: (s) => <Link to={natsPaths.streamMessages(brokerName, s.name)}>{s.name}</Link>,
        },
        { id: 'msgs', header: t('natsArea.columns.messages'), cell: (s) => String(s.streamState?.msgs ?? 0) },
        {
          id: 'subjects',
          header: t('natsArea.columns.subjects'),
          cell: (s) =>
            s.config?.subjects?.length ? (
              <span title={s.config.subjects.join('\n')} style={{ whiteSpace: 'pre-line' }}>
                {s.config.subjects.join('\n')}
              </span>
            ) : (
              MISSING_VALUE
            ),
        },
        { id: 'createTime', header: t('natsArea.columns.date'), cell: (s) => formatDateTime(s.createTime) },
        {
          id: 'size',
          header: t('natsArea.columns.size'),
          cell: (s) => <SizeCell value={s.streamState?.bytesCount} />,
        },
        menuColumn(
          (s) => s.name,
          (s) => [
            { key: 'send', label: t('natsArea.menu.send'), onClick: () => setSending(s) },
            favorites.menuItem(s),
            { key: 'edit', label: t('natsArea.menu.edit'), onClick: () => setEditing(s) },
            {
              key: 'purge',
              label: t('natsArea.menu.purge'),
              onClick: () =>
                void modal.confirm({
                  title: t('natsArea.purgeTitle'),
                  content: boldQuestion(t('natsArea.purgeText'), s.name ?? ''),
                  okText: t('action.confirm'),
                  cancelText: t('action.cancel'),
                  onOk: async () => {
                    void refresh();
                    await natsApi.purgeStream(brokerName, s.name ?? '');
                    toast.success(t('natsArea.toasts.purged'));
                    await refresh();
                    await client.invalidateQueries({ queryKey: ['useNatsStream'] });
                  },
                }),
            },
            removal.menuItem(s),
          ],
        ),
      ]}
    >
      <StreamFormPanel open={creating} brokerName={brokerName} onClose={() => setCreating(false)} />
      <StreamFormPanel
        open={!!editing}
        brokerName={brokerName}
        stream={editing}
        onClose={() => setEditing(undefined)}
      />
      <NatsSendPanel brokerName={brokerName} streamName={sending?.name} onClose={() => setSending(undefined)} />
      {removal.dialog}
    </ListScreen>
  );
}
