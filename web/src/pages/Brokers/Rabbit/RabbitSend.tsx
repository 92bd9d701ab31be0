// The RabbitMQ send forms: to a queue (through the default exchange, the queue's name as the
// routing key) and to an exchange, in the side panel with the send frame; and the properties help.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Button, Collapse, Flex, Form, Input, Modal, Select, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { renamePlaceholders } from '../../../components/Params/paramLogic';
import { toast } from '../../../lib/toast';
import { run } from '../../../components/BrokerScreens/queueApi';
import { useRabbitBroker } from './RabbitOverview';
import { jsonText, parseJsonObject, sendErrors } from '../../../components/BrokerScreens/queueLogic';
import {
  bodySection,
  headersSection,
  JsonObjectEditor,
  QueueSendForm,
  SendDrawer,
  useMessageEdit,
  useQueueSend,
  useSendState,
  type MessageFieldsProps,
  type MessageKind,
} from '../../../components/BrokerScreens/QueueSend';
import { sendInterval } from '../../../lib/utils/duration';

export interface RabbitMessageValues {
  payload: string;
  headers: string;
  properties: string;
  deliveryMode: string;
  payloadEncoding: string;
}

export function renameRabbitValues(v: RabbitMessageValues, renames: [string, string][]): RabbitMessageValues {
  return {
    ...v,
    payload: renamePlaceholders(v.payload, renames),
    headers: renamePlaceholders(v.headers, renames),
    properties: renamePlaceholders(v.properties, renames),
  };
}

export function rabbitValues(template?: Record<string, unknown>): RabbitMessageValues {
  return {
    payload: typeof template?.payload === 'string' ? template.payload : '',
    headers: jsonText(template?.headers),
    properties: jsonText(template?.properties),
    deliveryMode: typeof template?.deliveryMode === 'string' ? template.deliveryMode : 'NON_PERSISTENT',
    payloadEncoding: typeof template?.payloadEncoding === 'string' ? template.payloadEncoding.toUpperCase() : 'STRING',
  };
}

const PROPERTY_NAMES = [
  'content_type',
  'content_encoding',
  'priority',
  'correlation_id',
  'reply_to',
  'expiration',
  'message_id',
  'timestamp',
  'type',
  'user_id',
  'app_id',
  'cluster_id',
];

export function PropertiesHelp() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button
        size="small"
        type="text"
        aria-label={t('rabbitScreens.send.propertiesHelp')}
        icon={<InfoCircleOutlined />}
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
      />
      <Modal
        open={open}
        title={t('rabbitScreens.send.propertiesHelp')}
        onCancel={() => setOpen(false)}
        footer={<Button onClick={() => setOpen(false)}>{t('rabbitScreens.send.close')}</Button>}
      >
        <Typography.Paragraph>{t('rabbitScreens.send.propertiesText')}</Typography.Paragraph>
        <Typography.Paragraph>{t('rabbitScreens.send.allowedProperties')}</Typography.Paragraph>
        <ul>
          {PROPERTY_NAMES.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      </Modal>
    </>
  );
}

// The fields of a RabbitMQ message: the header selects and the three editors, whose
// placeholders become local parameters.
export function RabbitMessageFields({
  variant,
  routingKey,
  onRoutingKey,
  ...fields
}: MessageFieldsProps<RabbitMessageValues> & {
  variant: 'queue' | 'exchange' | 'template';
  routingKey?: string;
  onRoutingKey?: (v: string) => void;
}) {
  const { t } = useTranslation();
  const { values, revision } = fields;
  const { latest, edit } = useMessageEdit(fields, (v) => [v.payload, v.headers, v.properties]);
  const c = (k: string) => t(`rabbitScreens.send.${k}`);
  const big = variant === 'exchange' ? 200 : 150;
  return (
    <Form layout="vertical" data-testid="rabbit-message-form">
      <Flex gap={12}>
        {variant !== 'exchange' ? (
          <Form.Item label={c('deliveryMode')} style={{ flex: 1 }}>
            <Select
              aria-label={c('deliveryMode')}
              value={values.deliveryMode}
              onChange={(deliveryMode: string) => edit({ deliveryMode })}
              options={['NON_PERSISTENT', 'PERSISTENT'].map((v) => ({ value: v, label: v }))}
            />
          </Form.Item>
        ) : (
          <Form.Item label={c('routingKey')} style={{ flex: 1 }}>
            <Input
              aria-label={c('routingKey')}
              placeholder={t('queueScreens.enterValue')}
              value={routingKey}
              onChange={(e) => onRoutingKey?.(e.target.value)}
            />
          </Form.Item>
        )}
        <Form.Item label={c('payloadEncoding')} style={{ flex: 1 }}>
          <Select
            aria-label={c('payloadEncoding')}
            value={values.payloadEncoding}
            onChange={(payloadEncoding: string) => edit({ payloadEncoding })}
            options={['STRING', 'BASE64'].map((v) => ({ value: v, label: v }))}
          />
        </Form.Item>
      </Flex>
      <Collapse
        defaultActiveKey={['payload', 'properties', 'headers']}
        items={[
          bodySection('payload', c('payload'), { values, latest, edit, revision }, big, true),
          {
            key: 'properties',
            label: c('properties'),
            extra: <PropertiesHelp />,
            children: (
              <JsonObjectEditor
                testId="properties-editor"
                editorKey={`r${revision}`}
                value={values.properties}
                onChange={(properties) => edit({ properties })}
                height={150}
              />
            ),
          },
          headersSection(c('headers'), values.headers, revision, (headers) => edit({ headers }), 150),
        ]}
      />
    </Form>
  );
}

const RABBIT_MESSAGE: MessageKind<RabbitMessageValues> = { fromTemplate: rabbitValues, rename: renameRabbitValues };

// Headers and properties parsed again; failures stop the send with one toast.
function parsedOrToast(
  values: RabbitMessageValues,
): { headers: Record<string, unknown>; properties: Record<string, unknown> } | undefined {
  const errors = sendErrors({ headers: values.headers, properties: values.properties });
  if (errors.length > 0) {
    toast.error('Validation Error', errors.join('\n'));
    return undefined;
  }
  return { headers: parseJsonObject(values.headers)!, properties: parseJsonObject(values.properties)! };
}

export function QueueSendPanel({
  queue,
  template,
  onClose,
  title,
}: {
  queue?: string;
  template?: Record<string, unknown>;
  onClose: () => void;
  title?: string;
}) {
  const { t } = useTranslation();
  const open = queue !== undefined;
  return (
    <SendDrawer
      open={open}
      title={title ?? `${t('queueScreens.sendMessage')}${queue ? ` ${queue}` : ''}`}
      onClose={onClose}
    >
      <RabbitSendForm target="queue" name={queue ?? ''} template={template} onDone={onClose} />
    </SendDrawer>
  );
}

// One send form for both targets: a queue through the default exchange (its name as the routing
// key, with delivery mode, iterations and interval), or an exchange with a typed routing key.
function RabbitSendForm({
  target,
  name,
  template,
  onDone,
}: {
  target: 'queue' | 'exchange';
  name: string;
  template?: Record<string, unknown>;
  onDone: () => void;
}) {
  const broker = useRabbitBroker();
  const s = useSendState(RABBIT_MESSAGE, template);
  const [routingKey, setRoutingKey] = useState('');
  const toQueue = target === 'queue';
  const send = useQueueSend(
    s,
    (body) =>
      run(
        'sendRabbitMessage',
        toQueue
          ? { brokerName: broker, publishType: 'ROUTING_KEY', routingKey: name, body }
          : { brokerName: broker, publishType: 'EXCHANGE', routingKey, exchangeName: name, body },
      ),
    'useRabbitMQMessages',
    onDone,
  );
  const submit = () => {
    const parsed = parsedOrToast(s.values);
    if (!parsed) return;
    const common = {
      type: 'RABBITMQ',
      payload: s.values.payload,
      ...parsed,
      params: s.params,
      payloadEncoding: s.values.payloadEncoding.toUpperCase(),
    };
    send.mutate(
      toQueue
        ? {
            ...common,
            deliveryMode: s.values.deliveryMode,
            iteration: s.settings.iteration,
            interval: sendInterval(s.settings.interval) ?? undefined,
          }
        : common,
    );
  };
  return (
    <QueueSendForm
      state={s}
      target={{ brokerType: 'RABBITMQ', brokerName: broker, queueName: name }}
      type="RABBITMQ"
      repeat={toQueue}
      pending={send.isPending}
      onSubmit={submit}
    >
      <RabbitMessageFields
        variant={target}
        values={s.values}
        onChange={s.setValues}
        revision={s.revision}
        params={s.params}
        onParams={s.setParams}
        routingKey={routingKey}
        onRoutingKey={setRoutingKey}
      />
    </QueueSendForm>
  );
}

export function ExchangeSendPanel({ exchange, onClose }: { exchange?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const open = exchange !== undefined;
  return (
    <SendDrawer open={open} title={t('queueScreens.sendMessage')} onClose={onClose}>
      <RabbitSendForm target="exchange" name={exchange ?? ''} onDone={onClose} />
    </SendDrawer>
  );
}
