// Reads of the topic screens, keyed so that a change can refetch them by name.
import { useQuery } from '@tanstack/react-query';
import { kafkaApi } from '../kafkaApi';

export const TOPIC_QUERIES = {
  list: 'kafkaTopics',
  details: 'kafkaTopic',
  configs: 'kafkaTopicConfigs',
  favorite: 'kafkaIsFavorite',
} as const;

const detailsQuery = (clusterName: string, topicName: string) => ({
  queryKey: [TOPIC_QUERIES.details, clusterName, topicName],
  queryFn: () => kafkaApi.topic(clusterName, topicName),
  staleTime: 0,
});

export function useTopicDetails(clusterName: string, topicName: string) {
  return useQuery({ ...detailsQuery(clusterName, topicName), enabled: !!clusterName && !!topicName });
}

// The read a path's topic page starts with (see routes/preload.ts).
export function topicPageReads(pathname: string) {
  // The topic forms' paths sit beside the topics' own.
  const m = /^\/ui\/brokers\/kafka\/([^/]+)\/all-topics\/(?!(?:create-new-topic|copy)\/?$)([^/]+)/.exec(pathname);
  try {
    return m ? [detailsQuery(decodeURIComponent(m[1]), decodeURIComponent(m[2]))] : [];
  } catch {
    return [];
  }
}

export function useTopicConfigs(clusterName: string, topicName: string) {
  return useQuery({
    queryKey: [TOPIC_QUERIES.configs, clusterName, topicName],
    queryFn: () => kafkaApi.topicConfigs(clusterName, topicName),
    enabled: !!clusterName && !!topicName,
    staleTime: 0,
  });
}
