// The NATS screens' operations, run through the generated client's descriptors.
import { runOperation as run, type Page } from '../../../components/BrokerScreens/api';

export type { Page };

export interface NatsStreamState {
  msgs?: number;
  bytesCount?: number;
  consumerCount?: number;
  subjectCount?: number;
  firstSeq?: number;
  lastSeq?: number;
  firstTime?: string;
  lastTime?: string;
  subjects?: string[];
}

export type NatsConfig = Record<string, unknown> & { subjects?: string[]; description?: string; name?: string };

export interface NatsStream {
  name?: string;
  favorite?: boolean;
  createTime?: string;
  config?: NatsConfig;
  streamState?: NatsStreamState;
}

export interface NatsConsumer {
  name?: string;
  streamName?: string;
  created?: string;
  numPending?: number;
  numWaiting?: number;
  numAckPending?: number;
  numRedelivered?: number;
  type?: string;
  timestamp?: string;
  config?: Record<string, unknown>;
}

export interface NatsMessage {
  id?: string;
  subject?: string;
  timestamp?: string;
  payload?: string;
  headers?: Record<string, string>;
  size?: number;
  // A payload or header value that is not valid UTF-8: shown with replacement characters, so never
  // sent again or kept as a template.
  binary?: boolean;
  payloadSize?: number;
  subscriptionSubject?: string;
  streamSeq?: number;
  consumerSeq?: number;
}

export const natsApi = {
  review: (brokerName: string) => run<Record<string, number | string>>('getNatsBrokerReview', { brokerName }),
  config: (brokerName: string) => run<Record<string, unknown>>('getNatsBrokerConfig', { brokerName }),
  streams: (p: {
    brokerName: string;
    search?: string;
    subject?: string;
    page?: number;
    perPage?: number;
    onlyFavorites?: boolean;
  }) => run<Page<NatsStream>>('getNatsStreams', p),
  stream: (brokerName: string, streamName: string) => run<NatsStream>('getNatsStream', { brokerName, streamName }),
  createStream: (brokerName: string, body: { name: string; config: NatsConfig }) =>
    run<NatsStream>('createNatsStream', { brokerName, body }),
  updateStream: (brokerName: string, streamName: string, config: NatsConfig) =>
    run<NatsStream>('updateNatsStream', { brokerName, streamName, body: config }),
  purgeStream: (brokerName: string, streamName: string, subjectName?: string) =>
    run<void>('purgeNatsStream', { brokerName, streamName, subjectName }),
  deleteStream: (brokerName: string, streamName: string, forceDelete: boolean) =>
    run<void>('deleteNatsStream', { brokerName, streamName, forceDelete }),
  allConsumers: (p: { brokerName: string; page?: number; perPage?: number; search?: string; orderBy?: string }) =>
    run<Page<NatsConsumer>>('getAllNatsConsumers', p),
  consumers: (brokerName: string, streamName: string) =>
    run<Page<NatsConsumer>>('getNatsConsumers', { brokerName, streamName }),
  createConsumer: (brokerName: string, body: { name: string; streamName: string; config: Record<string, unknown> }) =>
    run<NatsConsumer>('createNatsConsumer', { brokerName, body }),
  deleteConsumer: (brokerName: string, streamName: string, consumerName: string) =>
    run<void>('deleteNatsConsumer', { brokerName, streamName, consumerName }),
  messages: (p: Record<string, unknown>) => run<Page<NatsMessage>>('getNatsMessages', p),
  message: (brokerName: string, streamName: string, seq: string) =>
    run<NatsMessage>('getNatsMessage', { brokerName, streamName, seq }),
  send: (brokerName: string, streamName: string, subjectName: string, body: Record<string, unknown>) =>
    run<void>('sendNatsMessage', { brokerName, streamName, subjectName, body }),
};
