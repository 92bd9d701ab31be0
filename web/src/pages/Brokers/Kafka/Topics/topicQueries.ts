// Reads of the topic screens, keyed so that a change can refetch them by name.
import { useQuery } from '@tanstack/react-query';
import { kafkaApi } from '../kafkaApi';

export const TOPIC_QUERIES = {
  list: 'kafkaTopics',
  details: 'kafkaTopic',
  configs: 'kafkaTopicConfigs',
  favorite: 'kafkaIsFavorite',
} as const;

// The topic's details, read once for the topic's screens, its messages tab and its send form; a
// cold start on the messages tab asks for them at once (the tab's messagesReads).
export const topicDetailsQuery = (clusterName: string, topicName: string) => ({
  queryKey: [TOPIC_QUERIES.details, clusterName, topicName],
  queryFn: () => kafkaApi.topic(clusterName, topicName),
});

export function useTopicDetails(clusterName: string, topicName: string) {
  return useQuery({
    ...topicDetailsQuery(clusterName, topicName),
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
