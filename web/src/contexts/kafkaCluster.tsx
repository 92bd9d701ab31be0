// Settings of the Kafka cluster a screen works in; the cluster screen fills them from the
// cluster's record. Without a cluster screen around them they keep these defaults.
import { createContext, useContext } from 'react';

export interface KafkaClusterSettings {
  readOnly: boolean;
  kafkaConnectConfigured: boolean;
  schemaRegistryConfigured: boolean;
  ksqlDbConfigured: boolean;
  topicDeletionAllowed: boolean;
  // The cluster list is still loading.
  loading: boolean;
}

export const DEFAULT_KAFKA_CLUSTER_SETTINGS: KafkaClusterSettings = {
  readOnly: false,
  kafkaConnectConfigured: false,
  schemaRegistryConfigured: false,
  ksqlDbConfigured: false,
  topicDeletionAllowed: true,
  loading: false,
};

interface ClusterEntry {
  name?: string;
  readOnly?: boolean;
  features?: string[];
}

// The settings of the entry whose name is the cluster's.
export function clusterSettings(list: ClusterEntry[] | undefined, name: string, loading = false): KafkaClusterSettings {
  const entry = list?.find((c) => c.name === name);
  const has = (f: string) => entry?.features?.includes(f) ?? false;
  return {
    readOnly: entry?.readOnly ?? false,
    schemaRegistryConfigured: has('SCHEMA_REGISTRY'),
    kafkaConnectConfigured: has('KAFKA_CONNECT'),
    ksqlDbConfigured: has('KSQL_DB'),
    topicDeletionAllowed: has('TOPIC_DELETION'),
    loading,
  };
}

export const KafkaClusterContext = createContext<KafkaClusterSettings>(DEFAULT_KAFKA_CLUSTER_SETTINGS);

export function useKafkaCluster(): KafkaClusterSettings {
  return useContext(KafkaClusterContext);
}
