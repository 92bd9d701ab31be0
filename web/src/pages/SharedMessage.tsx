// Resolves a shared-message link: stores the message's coordinates for the message screens and
// opens the messages page of its target.
import { useEffect } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { kafkaPaths } from './Brokers/Kafka/paths';
import { artemisPaths } from './Brokers/Artemis/paths';
import { rabbitPaths } from './Brokers/Rabbit/paths';
import { redisPaths } from './Brokers/Redis/paths';
import { natsPaths } from './Brokers/Nats/paths';

export const SHARED_MESSAGE_MEMBERS = [
  'clusterName',
  'topicName',
  'brokerName',
  'addressName',
  'queueName',
  'id',
  'offset',
  'partition',
  'keySerde',
  'valueSerde',
  'streamName',
  'groupName',
  'consumerName',
  'seq',
] as const;

export function sharedMessageTarget(q: URLSearchParams): string {
  const g = (k: string) => q.get(k) ?? undefined;
  const enc = encodeURIComponent;
  if (g('clusterName') && g('topicName')) return kafkaPaths.topicMessages(g('clusterName'), g('topicName'));
  if (g('brokerName') && g('addressName') && g('queueName'))
    return `${artemisPaths.queueMessages(g('brokerName'), g('addressName'), g('queueName'))}?id=${enc(g('id') ?? '')}`;
  if (g('brokerName') && g('streamName') && g('groupName'))
    return `${redisPaths.groupMessages(g('brokerName'), g('streamName'), g('groupName'))}?consumerName=${enc(g('consumerName') ?? '')}&id=${enc(g('id') ?? '')}`;
  if (g('brokerName') && g('streamName') && g('seq'))
    return `${natsPaths.streamMessages(g('brokerName'), g('streamName'))}?seq=${enc(g('seq') ?? '')}`;
  if (g('brokerName') && g('queueName')) return rabbitPaths.queueMessages(g('brokerName'), g('queueName'));
  return '';
}

export default function SharedMessage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  useEffect(() => {
    const stored = Object.fromEntries(
      SHARED_MESSAGE_MEMBERS.filter((m) => params.has(m)).map((m) => [m, params.get(m)]),
    );
    window.localStorage.setItem('sharedMessage', JSON.stringify(stored));
    navigate(sharedMessageTarget(params) || '/', { replace: true });
  }, [params, navigate]);
  return null;
}
