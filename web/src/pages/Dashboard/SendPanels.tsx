// The side panel "Отправить сообщение" of a favorite or a template: the send form of the target's
// broker kind, as the broker screens show it. The RabbitMQ and Artemis forms read their broker (and
// address and queue) from the route, so they are given the route of their own screen here.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Route, Routes } from 'react-router';
import type { TemplateRecord } from '../../lib/api/endpoints';
import { artemisPaths } from '../Brokers/Artemis/paths';
import { rabbitPaths } from '../Brokers/Rabbit/paths';
import { ArtemisSendPanel } from '../Brokers/Artemis/ArtemisSend';
import { SendMessagePanel } from '../Brokers/Kafka/Messages/SendMessage';
import type { KafkaTemplateBody } from '../Brokers/Kafka/Messages/sendLogic';
import { NatsSendPanel } from '../Brokers/Nats/NatsSend';
import { QueueSendPanel } from '../Brokers/Rabbit/RabbitSend';
import { RedisSendPanel } from '../Brokers/Redis/RedisSend';

export interface SendTarget {
  brokerType: string;
  brokerName: string;
  // The topic, queue, stream or group.
  name: string;
  // The Artemis address or the Redis stream.
  parent?: string;
  // The template the form starts from ("Использовать шаблон").
  template?: TemplateRecord;
}

// Renders `children` as if the address were `location`, matched by `pattern`.
function AtRoute({ pattern, location, children }: { pattern: string; location: string; children: ReactNode }) {
  return (
    <Routes location={location}>
      <Route path={pattern} element={children} />
    </Routes>
  );
}

function kafkaBody(record?: TemplateRecord): KafkaTemplateBody | undefined {
  if (!record) return undefined;
  const body = (record.template ?? {}) as Record<string, unknown>;
  return { ...body, content: (body.content ?? body.value) as string | undefined } as KafkaTemplateBody;
}

const templateBody = (record?: TemplateRecord) =>
  record ? ((record.template ?? {}) as Record<string, unknown>) : undefined;

export function SendPanel({ target, onClose }: { target?: SendTarget; onClose: () => void }) {
  const { t } = useTranslation();
  if (!target) return null;
  const { brokerName, name, parent, template } = target;
  const title = `${t('dashboard.queues.send')} ${name}`;
  switch (target.brokerType.toUpperCase()) {
    case 'KAFKA':
      return (
        <SendMessagePanel open cluster={brokerName} topic={name} template={kafkaBody(template)} onClose={onClose} />
      );
    case 'RABBITMQ':
      return (
        <AtRoute pattern={rabbitPaths.queues()} location={rabbitPaths.queues(brokerName)}>
          <QueueSendPanel queue={name} template={templateBody(template)} title={title} onClose={onClose} />
        </AtRoute>
      );
    case 'ARTEMIS':
      return (
        <AtRoute pattern={artemisPaths.queue()} location={artemisPaths.queue(brokerName, parent ?? '', name)}>
          <ArtemisSendPanel open template={templateBody(template)} title={title} onClose={onClose} />
        </AtRoute>
      );
    case 'NATS':
      return <NatsSendPanel brokerName={brokerName} streamName={name} template={template} onClose={onClose} />;
    case 'REDIS':
      return (
        <RedisSendPanel
          brokerName={brokerName}
          streamName={parent ?? ''}
          groupName={name}
          template={template}
          onClose={onClose}
        />
      );
    default:
      return null;
  }
}
