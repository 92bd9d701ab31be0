// The operations of the messages tab and the send form.
import { runOperation } from '../../../../lib/api/operation';
import type { MessagesMeta, SerdeSuggestions, TopicMessage } from './messageLogic';

export interface MessagesPage {
  items?: TopicMessage[];
  metadata?: Partial<MessagesMeta>;
}

export interface TopicDetails {
  name?: string;
  partitionCount?: number;
  partitions?: { partition?: number; offsetMin?: number; offsetMax?: number }[];
}

export const messagesApi = {
  page: (clusterName: string, topicName: string, query: Record<string, unknown>) =>
    runOperation<MessagesPage>('getTopicMessages', { clusterName, topicName, ...query }),
  all: (clusterName: string, topicName: string, query: Record<string, unknown>) =>
    runOperation<unknown>('getAllTopicMessages', { clusterName, topicName, ...query }),
  serdes: (clusterName: string, topicName: string, use: 'SERIALIZE' | 'DESERIALIZE') =>
    runOperation<SerdeSuggestions>('getSerdes', { clusterName, topicName, use }),
  send: (clusterName: string, topicName: string, body: Record<string, unknown>) =>
    runOperation<unknown>('sendTopicMessages', { clusterName, topicName, body }),
  share: (body: Record<string, unknown>) => runOperation<unknown>('shareMessage', { body }),
};

export const partitionsOf = (t: TopicDetails | undefined): number[] =>
  (t?.partitions ?? []).map((p) => p.partition ?? 0).sort((a, b) => a - b);
