// Settings of the Kafka cluster a screen works in; the cluster screen fills them from the
// cluster's record. Without a cluster screen around them they keep these defaults.
import { createContext, useContext } from 'react';

export interface KafkaClusterSettings {
  readOnly: boolean;
  kafkaConnectConfigured: boolean;
  schemaRegistryConfigured: boolean;
  topicDeletionAllowed: boolean;
}

export const DEFAULT_KAFKA_CLUSTER_SETTINGS: KafkaClusterSettings = {
  readOnly: false,
  kafkaConnectConfigured: false,
  schemaRegistryConfigured: false,
  topicDeletionAllowed: true,
};

export const KafkaClusterContext = createContext<KafkaClusterSettings>(DEFAULT_KAFKA_CLUSTER_SETTINGS);

export function useKafkaCluster(): KafkaClusterSettings {
  return useContext(KafkaClusterContext);
}
