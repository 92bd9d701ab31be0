// The Redis stream list, stream creation, a stream's group list and group creation.
import { Button, Flex, Form, Input } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router';
import { ListScreen, menuColumn, useFavoriteList, useFavoriteRows } from '../../../components/BrokerScreens/ListScreen';
import { ListToolbar, useForceDelete } from '../../../components/BrokerScreens/Parts';
import { PageHeading } from '../../../components/common/PageHeading';
import { toast } from '../../../lib/toast';
import { redisPaths } from './paths';
import { redisApi, type RedisGroup, type RedisStream } from './redisApi';
import { RedisSendPanel } from './RedisSend';
import { brokerCrumbs } from '../../../components/BrokerScreens/crumbs';

function useCrumbs(brokerName: string) {
  const { t } = useTranslation();
  return brokerCrumbs(t, brokerName, redisPaths.broker(brokerName));
}

export function RedisStreamList() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '' } = useParams();
  const removal = useForceDelete<RedisStream>(
    (k) => t(`redisArea.streams.${k}`),
    (s) => (s.groupCount ?? 0) > 0,
    {
      remove: (name, force) => redisApi.deleteStream(brokerName, name, force),
      success: t('redisArea.toasts.streamDeleted'),
      refresh: () => client.invalidateQueries({ queryKey: ['useFavoriteBroker'] }),
    },
  );
  const favorites = useFavoriteRows<RedisStream>(
    { added: t('redisArea.streams.favoriteAdded'), removed: t('redisArea.streams.favoriteRemoved') },
    (s) => !!s.isFavorite,
    (s) => ({ brokerName, brokerType: 'REDIS', type: 'STREAM', resourceName: s.name ?? '' }),
  );
  const streams = useFavoriteList('useRedisStreams', { brokerName }, redisApi.streams);
  return (
    <ListScreen<RedisStream>
      title={t('redisArea.streams.title')}
      breadcrumbs={useCrumbs(brokerName)}
      toolbar={
        <ListToolbar
          action={
            <Link to="create-streams">
              <Button type="primary">{t('redisArea.streams.add')}</Button>
            </Link>
          }
        />
      }
      list={streams}
      rowKey={(s) => s.name ?? ''}
      columns={[
        favorites.column,
        {
          id: 'name',
          header: t('redisArea.streams.name'),
          cell: (s) => <Link to={redisPaths.groups(brokerName, s.name)}>{s.name}</Link>,
        },
        { id: 'entriesAdded', header: t('redisArea.streams.entriesAdded'), cell: (s) => String(s.entriesAdded ?? 0) },
        { id: 'groupCount', header: t('redisArea.streams.groupCount'), cell: (s) => String(s.groupCount ?? 0) },
        { id: 'pending', header: t('redisArea.streams.pending'), cell: (s) => String(s.pending ?? 0) },
        menuColumn(
          (s) => s.name,
          (s) => [favorites.menuItem(s), removal.menuItem(s)],
        ),
      ]}
    >
      {removal.dialog}
    </ListScreen>
  );
}

// One-field creation form of a stream or a group.
function NameForm({
  title,
  crumbs,
  onApply,
  back,
}: {
  title: string;
  crumbs: { title: string; href?: string }[];
  onApply: (name: string) => Promise<unknown>;
  back: string;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  return (
    <div className="vorn-broker-screen">
      <PageHeading title={title} breadcrumbs={crumbs} maxBreadcrumbs={4} />
      <Form layout="vertical" style={{ maxWidth: 480 }}>
        <Form.Item label={t('redisArea.streams.name')} required htmlFor="redis-create-name">
          <Input id="redis-create-name" value={name} onChange={(e) => setName(e.target.value)} />
        </Form.Item>
        <Flex gap={8}>
          <Button
            type="primary"
            disabled={name.trim() === '' || busy}
            onClick={async () => {
              setBusy(true);
              try {
                await onApply(name.trim());
                navigate(back);
              } finally {
                setBusy(false);
              }
            }}
          >
            {t('redisArea.streams.apply')}
          </Button>
          <Button
            onClick={() => {
              setName('');
              navigate(back);
            }}
          >
            {t('redisArea.streams.cancel')}
          </Button>
        </Flex>
      </Form>
    </div>
  );
}

export function RedisStreamCreate() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '' } = useParams();
  const crumbs = [
    ...useCrumbs(brokerName),
    { title: t('redisArea.streams.title'), href: redisPaths.streams(brokerName) },
  ];
  return (
    <NameForm
      title={t('redisArea.streams.create')}
      crumbs={crumbs}
      back={redisPaths.streams(brokerName)}
      onApply={async (name) => {
        void client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
        await redisApi.createStream(brokerName, name);
        toast.success(t('redisArea.toasts.streamCreated'));
        await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
      }}
    />
  );
}

export function groupsTitle(t: (k: string) => string, streamName: string): string {
  return `${t('redisArea.groups.title')} ${t('redisArea.groups.of')} ${streamName}`;
}

export function RedisGroupList() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '', streamName = '' } = useParams();
  const [sending, setSending] = useState<RedisGroup | undefined>();
  const removal = useForceDelete<RedisGroup>(
    (k) => t(`redisArea.groups.${k}`),
    (g) => (g.pending ?? 0) > 0,
    {
      remove: (name, force) => redisApi.deleteGroup(brokerName, streamName, name, force),
      success: t('redisArea.toasts.groupDeleted'),
      refresh: () => client.invalidateQueries({ queryKey: ['useFavoriteBroker'] }),
    },
  );
  const favorites = useFavoriteRows<RedisGroup>(
    { added: t('redisArea.groups.favoriteAdded'), removed: t('redisArea.groups.favoriteRemoved') },
    (g) => !!g.isFavorite,
    (g) => ({ brokerName, brokerType: 'REDIS', type: 'GROUP', resourceName: g.name ?? '', resourcePath: streamName }),
  );
  const groups = useFavoriteList('useRedisGroups', { brokerName, streamName }, redisApi.groups);
  return (
    <ListScreen<RedisGroup>
      title={groupsTitle(t, streamName)}
      maxBreadcrumbs={3}
      breadcrumbs={[
        ...useCrumbs(brokerName),
        { title: t('redisArea.streams.title'), href: redisPaths.streams(brokerName) },
      ]}
      toolbar={
        <ListToolbar
          action={
            <Link to="create-group">
              <Button type="primary">{t('redisArea.groups.add')}</Button>
            </Link>
          }
        />
      }
      list={groups}
      rowKey={(g) => g.name ?? ''}
      columns={[
        favorites.column,
        {
          id: 'name',
          header: t('redisArea.streams.name'),
          cell: (g) => <Link to={redisPaths.groupMessages(brokerName, streamName, g.name)}>{g.name}</Link>,
        },
        { id: 'consumers', header: t('redisArea.groups.consumers'), cell: (g) => String(g.consumers ?? 0) },
        { id: 'pending', header: t('redisArea.streams.pending'), cell: (g) => String(g.pending ?? 0) },
        menuColumn(
          (g) => g.name,
          (g) => [
            { key: 'send', label: t('redisArea.menu.send'), onClick: () => setSending(g) },
            favorites.menuItem(g),
            removal.menuItem(g),
          ],
        ),
      ]}
    >
      <RedisSendPanel
        brokerName={brokerName}
        streamName={streamName}
        groupName={sending?.name}
        onClose={() => setSending(undefined)}
      />
      {removal.dialog}
    </ListScreen>
  );
}

export function RedisGroupCreate() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const { redisBrokerName: brokerName = '', streamName = '' } = useParams();
  const crumbs = [
    ...useCrumbs(brokerName),
    { title: t('redisArea.streams.title'), href: redisPaths.streams(brokerName) },
    { title: groupsTitle(t, streamName), href: redisPaths.groups(brokerName, streamName) },
  ];
  return (
    <NameForm
      title={t('redisArea.groups.create')}
      crumbs={crumbs}
      back={redisPaths.groups(brokerName, streamName)}
      onApply={async (name) => {
        await redisApi.createGroup(brokerName, streamName, name);
        toast.success(t('redisArea.toasts.groupCreated'));
        await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
      }}
    />
  );
}
