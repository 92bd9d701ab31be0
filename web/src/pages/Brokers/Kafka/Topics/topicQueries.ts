// Reads of the topic screens, keyed so that a change can refetch them by name.
import { useQuery } from '@tanstack/react-query';
import { kafkaApi } from '../kafkaApi';

export const TOPIC_QUERIES = {
  list: 'kafkaTopics',
  details: 'kafkaTopic',
  configs: 'kafkaTopicConfigs',
  favorite: 'kafkaIsFavorite',
} as const;

export function useTopicDetails(clusterName: string, topicName: string) {
  return useQuery({
    queryKey: [TOPIC_QUERIES.details, clusterName, topicName],
    queryFn: () => kafkaApi.topic(clusterName, topicName),
    enabled: !!clusterName && !!topicName,
    staleTime: 0,
  });
}

export function useTopicConfigs(clusterName: string, topicName: string) {
  return useQuery({
    queryKey: [TOPIC_QUERIES.configs, clusterName, topicName],
    queryFn: () => kafkaApi.topicConfigs(clusterName, topicName),
    enabled: !!clusterName && !!topicName,
    staleTime: 0,
  });
}
