// The container of one Kafka cluster's screens: the cluster list, loaded once and shared,
// gives every screen inside the cluster's settings (read-only, configured components, whether
// topics may be deleted).
import { useQuery } from '@tanstack/react-query';
import { Suspense, useMemo, type ComponentType } from 'react';
import { Navigate, Route, Routes, useParams } from 'react-router';
import { ProtectedRoute } from '../../../components/permissions/permissions';
import { clusterSettings, KafkaClusterContext } from '../../../contexts/kafkaCluster';
import { PageLoading } from '../../../components/common/PageLoading';
import { kafkaApi } from './kafkaApi';
import { lazyPage } from '../../../components/common/lazyPage';

const Nodes = lazyPage('pages/Brokers/Kafka/Cluster/Nodes', () => import('./Cluster/Nodes'));
const NodePage = lazyPage('pages/Brokers/Kafka/Cluster/NodePage', () => import('./Cluster/NodePage'));
const TopicList = lazyPage('pages/Brokers/Kafka/Topics/TopicList', () => import('./Topics/TopicList'));
const TopicForm = lazyPage('pages/Brokers/Kafka/Topics/TopicForm', () => import('./Topics/TopicForm'));
const TopicPage = lazyPage('pages/Brokers/Kafka/Topics/TopicPage', () => import('./Topics/TopicPage'));
const GroupList = lazyPage('pages/Brokers/Kafka/ConsumerGroups/GroupList', () => import('./ConsumerGroups/GroupList'));
const GroupPage = lazyPage('pages/Brokers/Kafka/ConsumerGroups/GroupPage', () => import('./ConsumerGroups/GroupPage'));
const SchemaRegistry = lazyPage(
  'pages/Brokers/Kafka/Ecosystem/SchemaRegistry',
  () => import('./Ecosystem/SchemaRegistry'),
);
const KafkaConnect = lazyPage('pages/Brokers/Kafka/Ecosystem/KafkaConnect', () => import('./Ecosystem/KafkaConnect'));
const Ksql = lazyPage('pages/Brokers/Kafka/Ecosystem/Ksql', () => import('./Ecosystem/Ksql'));

export const KAFKA_CLUSTERS_QUERY = 'kafkaClusters';

// The cluster list, read once and kept.
export const clustersQuery = { queryKey: [KAFKA_CLUSTERS_QUERY], queryFn: kafkaApi.clusters, staleTime: Infinity };

function screen(C: ComponentType, permission?: string) {
  const content = (
    <Suspense fallback={<PageLoading />}>
      <C />
    </Suspense>
  );
  return permission ? <ProtectedRoute permission={permission}>{content}</ProtectedRoute> : content;
}

export default function KafkaCluster() {
  const { clusterName = '' } = useParams();
  const clusters = useQuery(clustersQuery);
  const settings = useMemo(
    () => clusterSettings(clusters.data, clusterName, clusters.isPending),
    [clusters.data, clusters.isPending, clusterName],
  );
  if (clusters.isPending) return <PageLoading />;
  return (
    <KafkaClusterContext.Provider value={settings}>
      <Routes>
        <Route index element={<Navigate to="brokers" replace />} />
        <Route path="brokers" element={screen(Nodes, 'canViewBrokersClusters')} />
        <Route path="brokers/:brokerId/*" element={screen(NodePage, 'canViewBrokersClusters')} />
        <Route path="all-topics" element={screen(TopicList, 'canViewTopics')} />
        <Route path="all-topics/create-new-topic" element={screen(TopicForm, 'canCreateTopic')} />
        <Route path="all-topics/copy" element={screen(TopicForm, 'canCreateTopic')} />
        <Route path="all-topics/:topicName/*" element={screen(TopicPage, 'canViewTopics')} />
        <Route path="consumer-groups" element={screen(GroupList, 'canViewConsumersClusters')} />
        <Route path="consumer-groups/:consumerGroupID" element={screen(GroupPage, 'canViewConsumersClusters')} />
        <Route path="schema-registry/*" element={screen(SchemaRegistry)} />
        <Route path="kafka-connect/*" element={screen(KafkaConnect)} />
        <Route path="ksqldb/*" element={screen(Ksql)} />
      </Routes>
    </KafkaClusterContext.Provider>
  );
}
