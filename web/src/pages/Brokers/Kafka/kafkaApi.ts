// The Kafka screens' operations, run through the generated client.
import { operationDescriptors } from '../../../generated-sources/core/operations';
import type { components } from '../../../generated-sources/core/schema';
import { apiClients, call } from '../../../lib/api/clients';
import type { OperationDescriptor } from '../../../lib/api/runtime';

type S = components['schemas'];
export type KafkaCluster = S['KafkaRichBrokerDto'];
export type Topic = S['Topic'];
export type TopicDetails = S['TopicDetails'];
export type TopicConfig = S['TopicConfig'];
export type Partition = S['Partition'];
export type TopicSchemas = S['TopicSchemas'];
export type CleanUpPolicy = S['CleanUpPolicy'];
export type BrokerStats = S['KafkaBrokerStats'];
export type KafkaNode = S['KafkaNode'];
export type NodeMetrics = S['KafkaNodeMetrics'];
export type LogDir = S['KafkaNodesLogdirs'];
export type NodeConfig = S['KafkaBrokerConfigDto'];
export type ConsumerGroup = S['KafkaConsumerGroup'];
export type ConsumerGroupDetails = S['KafkaConsumerGroupDetails'];
export type GroupState = S['ConsumerGroupState'];
export type OffsetsReset = S['KafkaConsumerGroupOffsetsReset'];
export type ResetType = S['ConsumerGroupOffsetsResetType'];

export interface TopicListQuery {
  page: number;
  perPage: number;
  search?: string;
  showInternal?: boolean;
  onlyFavorites?: boolean;
  orderBy?: 'NAME' | 'TOTAL_PARTITIONS' | 'SIZE';
  sortOrder?: 'ASC' | 'DESC';
}

export interface GroupListQuery {
  page: number;
  perPage: number;
  search?: string;
  states?: string;
  orderBy?: 'NAME' | 'MEMBERS' | 'STATE';
  sortOrder?: 'ASC' | 'DESC';
}

// A statistics block of a topic analysis (the whole topic's or one partition's).
export interface SizeStats {
  sum?: number;
  min?: number;
  max?: number;
  avg?: number;
  prctl50?: number;
  prctl75?: number;
  prctl95?: number;
  prctl99?: number;
  prctl999?: number;
}

export interface AnalysisStats {
  partition?: number;
  totalMsgs?: number;
  minOffset?: number;
  maxOffset?: number;
  minTimestamp?: number;
  maxTimestamp?: number;
  nullKeys?: number;
  nullValues?: number;
  approxUniqKeys?: number;
  approxUniqValues?: number;
  keySize?: SizeStats;
  valueSize?: SizeStats;
  hourlyMsgCounts?: unknown[];
}

export interface TopicAnalysis {
  progress?: { startedAt?: number; completenessPercent?: number; msgsScanned?: number; bytesScanned?: number };
  result?: {
    startedAt?: number;
    finishedAt?: number;
    error?: string;
    totalStats?: AnalysisStats;
    partitionStats?: AnalysisStats[];
  };
}

const api = apiClients.DefaultApi;
const run = <T>(name: keyof typeof operationDescriptors, params: Record<string, unknown>, method?: string) =>
  call<T>({ ...(operationDescriptors[name] as OperationDescriptor), ...(method ? { method } : {}) }, params);

export const favoriteOf = (clusterName: string, topicName: string) => ({
  resourceName: topicName,
  brokerName: clusterName,
  brokerType: 'KAFKA' as const,
  type: 'TOPIC' as const,
});

export const kafkaApi = {
  clusters: () => api.getKafkaBrokers() as Promise<KafkaCluster[]>,
  topics: (clusterName: string, q: TopicListQuery) =>
    api.getTopics({ clusterName, ...q }) as Promise<S['TopicResponseDto']>,
  topic: (clusterName: string, topicName: string) =>
    api.getTopicDetails({ clusterName, topicName }) as Promise<TopicDetails>,
  topicConfigs: (clusterName: string, topicName: string) =>
    api.getTopicConfigs({ clusterName, topicName }) as Promise<TopicConfig[]>,
  topicSchemas: (clusterName: string, topicName: string) =>
    api.getTopicSchemas({ clusterName, topicName }) as Promise<TopicSchemas>,
  createTopic: (clusterName: string, body: S['TopicCreation']) =>
    api.createTopic({ clusterName, body }) as Promise<Topic>,
  updateTopic: (clusterName: string, topicName: string, configs: Record<string, string>) =>
    api.updateTopic({ clusterName, topicName, body: { configs } }) as Promise<Topic>,
  // The backend serves the partition increase as PUT on the operation's path.
  increasePartitions: (clusterName: string, topicName: string, totalPartitionsCount: number) =>
    run<unknown>('increaseTopicPartitions', { clusterName, topicName, body: { totalPartitionsCount } }, 'PUT'),
  changeReplication: (clusterName: string, topicName: string, totalReplicationFactor: number) =>
    api.changeReplicationFactor({ clusterName, topicName, body: { totalReplicationFactor } }),
  deleteTopic: (clusterName: string, topicName: string) => api.deleteTopic({ clusterName, topicName }),
  recreateTopic: (clusterName: string, topicName: string) => api.recreateTopic({ clusterName, topicName }),
  purge: (clusterName: string, topicName: string, partitions?: number[]) =>
    api.deleteTopicMessages({ clusterName, topicName, partitions }),
  analysis: (clusterName: string, topicName: string) =>
    run<TopicAnalysis>('getTopicAnalysis', { clusterName, topicName }),
  analyze: (clusterName: string, topicName: string) => api.analyzeTopic({ clusterName, topicName }),
  cancelAnalysis: (clusterName: string, topicName: string) => api.cancelTopicAnalysis({ clusterName, topicName }),
  isFavorite: async (clusterName: string, topicName: string) =>
    ((await api.isFavorite(favoriteOf(clusterName, topicName))) as { response?: boolean }).response === true,
  setFavorite: (clusterName: string, topicName: string, on: boolean): Promise<void> =>
    (on
      ? api.addFavorite(favoriteOf(clusterName, topicName))
      : api.deleteFavorite(favoriteOf(clusterName, topicName))
    ).then(() => undefined),
  stats: (brokerName: string) => api.getKafkaBrokerStats({ brokerName }) as Promise<BrokerStats>,
  nodes: (brokerName: string) => api.getKafkaNodes({ brokerName }) as Promise<KafkaNode[]>,
  nodeMetrics: (brokerName: string, id: number) => api.getKafkaNodeMetrics({ brokerName, id }) as Promise<NodeMetrics>,
  logDirs: (brokerName: string, id: number) =>
    api.getAllKafkaNodesLogdirs({ brokerName, nodes: [id] }) as Promise<LogDir[]>,
  nodeConfig: (brokerName: string, id: number) => api.getKafkaBrokerConfig({ brokerName, id }) as Promise<NodeConfig[]>,
  setNodeConfig: (brokerName: string, id: number, name: string, value: string) =>
    api.updateKafkaNodeConfigByName({ brokerName, id, name, body: { value } }),
  // The backend reads the states as one comma-separated text.
  groups: (brokerName: string, q: GroupListQuery) =>
    run<S['KafkaConsumerGroupsPageResponse']>('getConsumerGroupsPage', { brokerName, ...q }),
  group: (brokerName: string, id: string) => api.getConsumerGroup({ brokerName, id }) as Promise<ConsumerGroupDetails>,
  deleteGroup: (brokerName: string, id: string) => api.deleteConsumerGroup({ brokerName, id }),
  resetOffsets: (brokerName: string, id: string, body: OffsetsReset) =>
    api.resetConsumerGroupOffsets({ brokerName, id, body }),
  topicGroups: (brokerName: string, topicName: string) =>
    api.getTopicConsumerGroups({ brokerName, topicName }) as Promise<ConsumerGroup[]>,
};

// Reads every favorite mark depends on, fetched again after a favorite changes.
export const FAVORITE_QUERIES = ['getFavorites', 'kafkaIsFavorite', 'kafkaTopics', 'getScenarios', 'rest'];
