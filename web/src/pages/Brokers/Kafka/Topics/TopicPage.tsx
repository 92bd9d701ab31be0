// The topic page: the header with its favorite star, the send button and the action menu,
// the tab row, and the tabs (the settings editor "edit" shows without the tab row).
import { DownOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Dropdown, Flex, type MenuProps } from 'antd';
import { Suspense, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NavLink, Route, Routes, useLocation, useNavigate, useParams } from 'react-router';
import { PageHeading } from '../../../../components/common/PageHeading';
import { hasPermission } from '../../../../components/permissions/permissions';
import { useConfirm } from '../../../../contexts/confirm';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaPaths } from '../paths';
import { PageLoading } from '../../../../components/common/PageLoading';
import { clusterCrumbs } from '../crumbs';
import { kafkaApi } from '../kafkaApi';
import { DeleteTopicDialog } from './DeleteTopicDialog';
import { usePurgeTopic } from './topicActions';
import { FavoriteStar } from './FavoriteStar';
import { SendMessageSlot } from './SendMessageSlot';
import { TopicEditor } from './TopicEditor';
import { canPurge, messageCount } from './topicLogic';
import { TOPIC_QUERIES, useTopicDetails } from './topicQueries';
import { TOPIC_TABS } from './topicTabs';

function Note({ lines }: { lines: string[] }) {
  return (
    <span className="vorn-menu-note">
      {lines[0]}
      <br />
      {lines[1]}
    </span>
  );
}

export default function TopicPage() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const confirm = useConfirm();
  const cluster = useKafkaCluster();
  const details = useTopicDetails(clusterName, topicName);
  const topic = details.data;
  const internal = topic?.internal ?? false;
  const favorite = useQuery({
    queryKey: [TOPIC_QUERIES.favorite, clusterName, topicName],
    queryFn: () => kafkaApi.isFavorite(clusterName, topicName),
    enabled: !!topic && !internal,
    staleTime: 0,
  });
  const [sending, setSending] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const purge = usePurgeTopic(clusterName);
  const recreate = useApiMutation(
    () => kafkaApi.recreateTopic(clusterName, topicName),
    [TOPIC_QUERIES.list, TOPIC_QUERIES.details],
    {
      onSuccess: () => toast.success(t('kafkaArea.topic.recreated', { topicName })),
    },
  );

  const base = kafkaPaths.topic(clusterName, topicName);
  const editing = location.pathname.replace(/\/+$/, '').endsWith(`${base}/edit`);
  const tabs = TOPIC_TABS.filter((tab) => hasPermission(tab.permission));

  const items: MenuProps['items'] = [
    {
      key: 'edit',
      disabled: !hasPermission('canEditTopicSettings'),
      label: (
        <>
          {t('kafkaArea.topic.edit')}
          <Note lines={[t('kafkaArea.topic.editNote1'), t('kafkaArea.topic.editNote2')]} />
        </>
      ),
    },
    {
      key: 'purge',
      danger: true,
      disabled: !canPurge(topic?.cleanUpPolicy) || !hasPermission('canCleaningUpTopicMessages'),
      label: (
        <>
          {t('kafkaArea.topics.purge')}
          <Note lines={[t('kafkaArea.topic.purgeNote1'), t('kafkaArea.topic.purgeNote2')]} />
        </>
      ),
    },
    {
      key: 'recreate',
      danger: true,
      disabled: !hasPermission('canRecreateTopic'),
      label: t('kafkaArea.topic.recreate'),
    },
    {
      key: 'delete',
      danger: true,
      disabled: !cluster.topicDeletionAllowed || !hasPermission('canDeleteTopic'),
      label: (
        <>
          {t('kafkaArea.topics.delete')}
          {!cluster.topicDeletionAllowed && (
            <Note lines={[t('kafkaArea.topic.deleteNote1'), t('kafkaArea.topic.deleteNote2')]} />
          )}
        </>
      ),
    },
  ];
  const onMenu: MenuProps['onClick'] = ({ key }) => {
    if (key === 'edit') navigate(`${base}/edit`);
    else if (key === 'purge') purge.all(topicName);
    else if (key === 'recreate')
      confirm(
        <>
          {t('kafkaArea.topic.recreateConfirm')} <b>{topicName}</b> ?
        </>,
        () => recreate.mutateAsync(undefined),
      );
    else if (key === 'delete') setDeleting(true);
  };

  return (
    <>
      <PageHeading
        title={
          <Flex align="center" gap={4}>
            {`${t('kafkaArea.topic.title')} ${topicName}`}
            {topic && !internal && (
              <FavoriteStar
                clusterName={clusterName}
                topicName={topicName}
                favorite={favorite.data === true}
                variant="button"
              />
            )}
          </Flex>
        }
        maxBreadcrumbs={3}
        breadcrumbs={clusterCrumbs(t, clusterName, {
          label: t('kafkaArea.topics.title'),
          to: kafkaPaths.topics(clusterName),
        })}
        right={
          <Flex gap={8}>
            {hasPermission('canProduceMessage') && (
              <Button type="primary" disabled={cluster.readOnly} onClick={() => setSending(true)}>
                {t('kafkaArea.topics.sendMessage')}
              </Button>
            )}
            <Dropdown
              menu={{ items, onClick: onMenu }}
              disabled={cluster.readOnly || internal || !topic}
              trigger={['click']}
            >
              <Button aria-label={t('kafkaArea.topics.actions')} icon={<DownOutlined />} iconPlacement="end">
                {t('kafkaArea.topics.actions')}
              </Button>
            </Dropdown>
          </Flex>
        }
      />
      {!editing && (
        <nav className="vorn-tabs" aria-label="Topic">
          {tabs.map((tab) => (
            <NavLink
              key={tab.path}
              to={tab.path ? `${base}/${tab.path}` : base}
              end
              className={({ isActive }) => `vorn-tab${isActive ? ' is-active' : ''}`}
            >
              {t(tab.labelKey)}
            </NavLink>
          ))}
        </nav>
      )}
      <Suspense fallback={<PageLoading />}>
        <Routes>
          {tabs.map((tab) => (
            <Route key={tab.path} {...(tab.path ? { path: tab.path } : { index: true })} element={<tab.component />} />
          ))}
          <Route path="edit" element={<TopicEditor />} />
        </Routes>
      </Suspense>
      <SendMessageSlot
        clusterName={clusterName}
        topicName={sending ? topicName : null}
        onClose={() => setSending(false)}
      />
      <DeleteTopicDialog
        clusterName={clusterName}
        topicName={deleting ? topicName : null}
        hasMessages={messageCount(topic?.partitions) > 0}
        onClose={() => setDeleting(false)}
        onDeleted={() => navigate(kafkaPaths.topics(clusterName))}
      />
    </>
  );
}
