// The message fields of a template per broker kind, as the send step's template drawer edits
// them: read from the stored body, checked, written back, and rendered. RabbitMQ and Artemis use
// their broker screens' own field sets; Kafka, NATS and Redis are put together from the screens'
// parts.
import { useQuery } from '@tanstack/react-query';
import { Collapse, Flex, Form, Input } from 'antd';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor } from '../../../../components/common/CodeEditor/CodeEditor';
import {
  PayloadHeadersSections,
  useFieldsPlaceholderEditing,
} from '../../../../components/BrokerScreens/MessageEditors';
import { headersText, parseHeaders } from '../../../../components/BrokerScreens/screenLogic';
import { templateProblems } from '../../../../components/BrokerScreens/TemplatesTab';
import { parseParams, renamePlaceholders } from '../../../../components/Params/paramLogic';
import type { LocalParameter } from '../../../../redux/store';
import { ArtemisMessageFields, type ArtemisMessageValues } from '../../../Brokers/Artemis/ArtemisSend';
import { artemisTemplateFields } from '../../../Brokers/Artemis/ArtemisArea';
import { messagesApi } from '../../../Brokers/Kafka/Messages/messagesApi';
import type { SerdeSuggestions } from '../../../Brokers/Kafka/Messages/messageLogic';
import { serdeSelect } from '../../../Brokers/Kafka/Messages/SendMessage';
import { kafkaTemplateForm, templateErrors, templateUpdate } from '../../../Brokers/Kafka/Messages/templateForm';
import { rabbitTemplateFields } from '../../../Brokers/Rabbit/RabbitArea';
import { RabbitMessageFields, type RabbitMessageValues } from '../../../Brokers/Rabbit/RabbitSend';
import type { TemplateFields } from '../../../../components/BrokerScreens/TemplatesTab';

export type TemplateKindName = 'KAFKA' | 'RABBITMQ' | 'NATS' | 'REDIS' | 'ARTEMIS';

export interface StepTemplateFields<V> extends TemplateFields<V> {
  // The queue type written with the template's queue.
  queueType: 'TOPIC' | 'QUEUE';
  // Whether the queue's parent (the Artemis address, the Redis stream) belongs to the queue.
  usesParent: boolean;
}

// --- Kafka: serializers, key, value and headers ---

export interface KafkaValues {
  key: string;
  content: string;
  headers: string;
  keySerde: string;
  valueSerde: string;
}

export function kafkaFields(cluster: string, topic: string, serdes: SerdeSuggestions | undefined) {
  const form = (v: KafkaValues, name: string, params: LocalParameter[]) => ({ ...v, name, params });
  const fields: StepTemplateFields<KafkaValues> = {
    queueType: 'TOPIC',
    usesParent: false,
    fromTemplate: (body) => {
      const { name: _n, params: _p, ...values } = kafkaTemplateForm('', body, []);
      return values;
    },
    errors: (v, name) => templateErrors(form(v, name, []), serdes),
    toTemplate: (v, params) => templateUpdate(form(v, '', params), cluster, topic).template,
    rename: (v, renames) => ({
      ...v,
      key: renamePlaceholders(v.key, renames),
      content: renamePlaceholders(v.content, renames),
      headers: renamePlaceholders(v.headers, renames),
    }),
    render: (p) => <KafkaFields {...p} serdes={serdes} />,
  };
  return fields;
}

function KafkaFields({
  values,
  onChange,
  params,
  onParams,
  serdes,
}: {
  values: KafkaValues;
  onChange: (v: KafkaValues) => void;
  params: LocalParameter[];
  onParams: (p: LocalParameter[]) => void;
  serdes: SerdeSuggestions | undefined;
}) {
  const { t } = useTranslation();
  const latest = useRef(values);
  latest.current = values;
  const edit = (patch: Partial<KafkaValues>) => {
    const next = { ...latest.current, ...patch };
    onChange(next);
    onParams(parseParams([next.key, next.content, next.headers], params));
  };
  const editor = (field: 'key' | 'content' | 'headers') => (
    <div data-testid={`template-${field}`}>
      <CodeEditor
        initialValue={values[field]}
        onChange={(text) => edit({ [field]: text })}
        language="json"
        height={field === 'content' ? 250 : 150}
        resizable
      />
    </div>
  );
  return (
    <Form layout="vertical">
      <Flex gap={12} style={{ marginBottom: 12 }}>
        {serdeSelect(t('scenarioSteps.send.keySerde'), values.keySerde, serdes?.key, (keySerde) => edit({ keySerde }))}
        {serdeSelect(t('scenarioSteps.send.valueSerde'), values.valueSerde, serdes?.value, (valueSerde) =>
          edit({ valueSerde }),
        )}
      </Flex>
      <Collapse
        defaultActiveKey={['key', 'content', 'headers']}
        items={[
          { key: 'key', label: t('scenarioSteps.send.key'), children: editor('key') },
          { key: 'content', label: t('scenarioSteps.send.value'), children: editor('content') },
          { key: 'headers', label: t('scenarioSteps.send.headers'), children: editor('headers') },
        ]}
      />
    </Form>
  );
}

// --- NATS and Redis: payload and headers, and the subject for NATS ---

export interface StreamValues {
  payload: string;
  headers: string;
  subject?: string;
}

function StreamFields({
  values,
  onChange,
  params,
  onParams,
  withSubject,
}: {
  values: StreamValues;
  onChange: (v: StreamValues) => void;
  params: LocalParameter[];
  onParams: (p: LocalParameter[]) => void;
  withSubject: boolean;
}) {
  const { t } = useTranslation();
  // The shared editors keep a message with its parameters; the parts go back to their owners.
  const editing = useFieldsPlaceholderEditing(values, params, onChange, onParams);
  const subjectLabel = t('scenarioSteps.send.subject');
  // A subject left empty is marked once the field was used (the save refuses it anyway).
  const [touched, setTouched] = useState(false);
  const missing = withSubject && touched && !(values.subject ?? '').trim();
  return (
    <Form layout="vertical">
      {withSubject && (
        <Form.Item
          label={subjectLabel}
          required
          validateStatus={missing ? 'error' : ''}
          help={missing ? t('validation:requiredField') : undefined}
        >
          <Input
            aria-label={subjectLabel}
            value={values.subject ?? ''}
            onChange={(e) => onChange({ ...values, subject: e.target.value })}
            onBlur={() => setTouched(true)}
          />
        </Form.Item>
      )}
      <PayloadHeadersSections
        form={{ ...values, params }}
        editing={editing}
        heights={[250, 150]}
        headersInvalid={parseHeaders(values.headers) === null}
      />
    </Form>
  );
}

function streamFields(kind: 'NATS' | 'REDIS', subjectLabel: string, requiredText: string) {
  const withSubject = kind === 'NATS';
  const fields: StepTemplateFields<StreamValues> = {
    queueType: 'QUEUE',
    usesParent: kind === 'REDIS',
    fromTemplate: (body) => ({
      payload: typeof body.payload === 'string' ? body.payload : '',
      headers: headersText(body.headers),
      ...(withSubject ? { subject: typeof body.subject === 'string' ? body.subject : '' } : {}),
    }),
    errors: (v, name) => [
      ...templateProblems({ name, headers: v.headers }),
      ...(withSubject && !(v.subject ?? '').trim() ? [`${subjectLabel}: ${requiredText}`] : []),
    ],
    toTemplate: (v, params) => ({
      payload: v.payload,
      headers: parseHeaders(v.headers) ?? {},
      ...(withSubject ? { subject: (v.subject ?? '').trim() } : {}),
      type: kind,
      paramsV1: params,
    }),
    rename: (v, renames) => ({
      ...v,
      payload: renamePlaceholders(v.payload, renames),
      headers: renamePlaceholders(v.headers, renames),
    }),
    render: (p) => <StreamFields {...p} withSubject={withSubject} />,
  };
  return fields;
}

const rabbitFields: StepTemplateFields<RabbitMessageValues> = {
  ...rabbitTemplateFields,
  queueType: 'QUEUE',
  usesParent: false,
  render: (p) => <RabbitMessageFields variant="template" {...p} />,
};

const artemisFields: StepTemplateFields<ArtemisMessageValues> = {
  ...artemisTemplateFields,
  queueType: 'QUEUE',
  usesParent: true,
  render: (p) => <ArtemisMessageFields {...p} />,
};

// The field set of a kind; Kafka's checks need the topic's serializers, loaded here.
export function useTemplateKindFields(
  kind: string | undefined,
  broker: string,
  queue: string,
): StepTemplateFields<unknown> | undefined {
  const { t } = useTranslation();
  const serdes = useQuery<SerdeSuggestions>({
    queryKey: ['getSerdes', broker, queue, 'SERIALIZE'],
    queryFn: () => messagesApi.serdes(broker, queue, 'SERIALIZE'),
    enabled: kind === 'KAFKA' && !!broker && !!queue,
  });
  switch (kind) {
    case 'KAFKA':
      return kafkaFields(broker, queue, serdes.data) as StepTemplateFields<unknown>;
    case 'RABBITMQ':
      return rabbitFields as StepTemplateFields<unknown>;
    case 'ARTEMIS':
      return artemisFields as StepTemplateFields<unknown>;
    case 'NATS':
    case 'REDIS':
      return streamFields(
        kind,
        t('scenarioSteps.send.subject'),
        t('validation:requiredField'),
      ) as StepTemplateFields<unknown>;
    default:
      return undefined;
  }
}
