// The broker kinds the interface offers, in the kind chooser's order. Each entry comes from its
// kind's folder; its texts are in ./texts.ts, which the language resources read.
import { artemisKind } from '../pages/Brokers/Artemis/kind';
import { etcdKind } from '../pages/Brokers/Etcd/kind';
import { kafkaKind } from '../pages/Brokers/Kafka/kind';
import { natsKind } from '../pages/Brokers/Nats/kind';
import { rabbitKind } from '../pages/Brokers/Rabbit/kind';
import { redisKind } from '../pages/Brokers/Redis/kind';
import { tarantoolKind } from '../pages/Brokers/Tarantool/kind';
import type { BrokerKind } from './kind';

export const KINDS: readonly BrokerKind[] = [
  kafkaKind,
  artemisKind,
  rabbitKind,
  redisKind,
  natsKind,
  etcdKind,
  tarantoolKind,
];
