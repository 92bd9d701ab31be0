// The Kafka send form in the side panel: partition, serializers, key, value and headers, checked
// against the serializers' JSON Schemas before it is sent.
import { CopyOutlined } from '@ant-design/icons';
import { Button, Collapse, Flex, Form, Select, Typography } from 'antd';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor, type SchemaError } from '../../../../components/common/CodeEditor/CodeEditor';
import { insertAt, placeholderOf, renamePlaceholders } from '../../../../components/Params/paramLogic';
import { endpoints, type TemplateRecord } from '../../../../lib/api/endpoints';
import { reportError } from '../../../../lib/api/errors';
import { ResponseError } from '../../../../lib/api/runtime';
import { toast } from '../../../../lib/toast';
import { useSettings } from '../../../../contexts/settings';
import { useAppSelector } from '../../../../redux/store';
import { copyText } from './MessageDetails';
import { messagesApi, partitionsOf } from './messagesApi';
import type { SerdeSuggestions } from './messageLogic';
import { SendFrame, SidePanel, type Repeat } from './SendFrame';
import { TOPIC_QUERIES, useTopicDetails } from '../Topics/topicQueries';
import {
  errorLines,
  sendDefaults,
  sendRequest,
  validateSend,
  withGlobals,
  type FormError,
  type KafkaTemplateBody,
  type SendForm,
} from './sendLogic';

// The text of a failed request: the answer's "error" or "message", else the failure itself.
export async function failureText(e: unknown): Promise<string> {
  if (e instanceof ResponseError) {
    try {
      const body = JSON.parse(await e.response.clone().text()) as { error?: string; message?: string };
      return body.error ?? body.message ?? `${e.response.status}`;
    } catch {
      return `${e.response.status}`;
    }
  }
  return e instanceof Error ? e.message : String(e);
}

export function serdeSelect(
  label: string,
  value: string | undefined,
  list: { name?: string }[] | undefined,
  onChange: (v: string) => void,
) {
  return (
    <Form.Item label={label} style={{ margin: 0 }}>
      <Select
        style={{ width: 170 }}
        aria-label={label}
        value={value}
        options={(list ?? []).map((s) => ({ value: s.name, label: s.name }))}
        onChange={onChange}
      />
    </Form.Item>
  );
}

export function KafkaSendForm({
  cluster,
  topic,
  template,
  locked,
  onSent,
}: {
  cluster: string;
  topic: string;
  template?: KafkaTemplateBody;
  locked: boolean;
  onSent: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const params = useAppSelector((s) => s.params.messageParams);
  const topicQuery = useTopicDetails(cluster, topic);
  const serdes = useQuery<SerdeSuggestions>({
    queryKey: ['getSerdes', cluster, topic, 'SERIALIZE'],
    queryFn: () => messagesApi.serdes(cluster, topic, 'SERIALIZE'),
  });
  const globals = useQuery({ queryKey: ['getUserParameters'], queryFn: () => endpoints.getUserParameters() });
  const partitions = useMemo(() => partitionsOf(topicQuery.data), [topicQuery.data]);
  const ready = !topicQuery.isLoading && !serdes.isLoading;
  const [form, setForm] = useState<SendForm | null>(null);
  const [revision, setRevision] = useState(0);
  const [marks, setMarks] = useState<{ key: SchemaError[]; content: SchemaError[] }>({ key: [], content: [] });
  const [submitting, setSubmitting] = useState(false);
  const [repeat, setRepeat] = useState<Repeat>({ iteration: null, interval: '' });
  const cursor = useRef<{ field: 'key' | 'content'; at: [number, number] }>({ field: 'content', at: [1, 1] });
  const defaults = (tpl?: KafkaTemplateBody) => sendDefaults(partitions, serdes.data, tpl);
  const reset = (tpl?: KafkaTemplateBody) => {
    setForm(defaults(tpl));
    setRevision((r) => r + 1);
  };
  useEffect(() => {
    if (ready) reset(template);
    // defaults once the suggestions are there
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, template]);
  const notObject = form
    ? (() => {
        try {
          const v = JSON.parse(form.headers || '{}');
          return !v || typeof v !== 'object' || Array.isArray(v);
        } catch {
          return false;
        }
      })()
    : false;

  if (!ready || !form) return <Typography.Text type="secondary">…</Typography.Text>;
  const edit = (patch: Partial<SendForm>) => setForm({ ...form, ...patch });

  const submit = async () => {
    const errors: FormError[] = validateSend(form, serdes.data, t('kafkaMessages.send.notObject'));
    const byField = (f: string) => errors.filter((e) => e.field === f).map((e) => ({ line: 1, message: e.message }));
    setMarks({ key: byField('key'), content: byField('content') });
    if (errors.length) {
      toast.error(t('kafkaMessages.send.validationError'), errorLines(errors).join('\n'));
      return;
    }
    setSubmitting(true);
    try {
      await messagesApi.send(cluster, topic, sendRequest(topic, form, withGlobals(params, globals.data ?? []), repeat));
      toast.success(t('kafkaMessages.send.sent'));
      // The counts the topic's screens show: the messages tab's and the overview's, and the list's.
      void client.invalidateQueries({ queryKey: [TOPIC_QUERIES.details, cluster, topic] });
      void client.invalidateQueries({ queryKey: [TOPIC_QUERIES.list] });
      // The page of messages shown reads again, so the sent record appears without a refresh.
      void client.invalidateQueries({ queryKey: ['getTopicMessages', cluster, topic] });
      if (!locked) {
        reset(template);
        setRepeat({ iteration: null, interval: '' });
        onSent();
      }
    } catch (e) {
      void reportError(e);
      const text = await failureText(e);
      toast.error(t('kafkaMessages.send.sendError'), `general: ${t('kafkaMessages.send.failed')} (${text})`);
    } finally {
      setSubmitting(false);
    }
  };

  const header = (
    <>
      <Form.Item label={t('kafkaMessages.send.partition')} style={{ margin: 0 }}>
        <Select
          style={{ width: 150 }}
          aria-label={t('kafkaMessages.send.partition')}
          value={form.partition}
          options={partitions.map((n) => ({ value: n, label: t('kafkaMessages.partitionLabel', { n }) }))}
          onChange={(partition) => edit({ partition })}
        />
      </Form.Item>
      {serdeSelect(t('kafkaMessages.key'), form.keySerde, serdes.data?.key, (keySerde) => edit({ keySerde }))}
      {serdeSelect(t('kafkaMessages.value'), form.valueSerde, serdes.data?.value, (valueSerde) => edit({ valueSerde }))}
    </>
  );
  const editor = (field: 'key' | 'content') => (
    <CodeEditor
      key={`${field}-${revision}`}
      initialValue={form[field]}
      onChange={(text) => {
        setForm((f) => f && { ...f, [field]: text });
        setMarks((m) => ({ ...m, [field]: [] }));
      }}
      onCursor={(row, column) => (cursor.current = { field, at: [row, column] })}
      language="json"
      height={160}
      resizable
      schemaErrors={marks[field]}
    />
  );
  return (
    <SendFrame
      target={{ brokerType: 'KAFKA', brokerName: cluster, queueName: topic }}
      header={header}
      dirty={false}
      currentMessage={() => ({
        type: 'KAFKA',
        key: form.key,
        content: form.content,
        headers: form.headers,
        keySerde: form.keySerde,
        valueSerde: form.valueSerde,
        paramsV1: params,
      })}
      onTemplate={(record: TemplateRecord) => reset(record.template as KafkaTemplateBody)}
      onInsertParam={(key) => {
        const { field, at } = cursor.current;
        setForm({ ...form, [field]: insertAt(form[field], at[0], at[1], placeholderOf(key)) });
        setRevision((r) => r + 1);
      }}
      onParamsRenamed={(renames) => {
        setForm({
          ...form,
          key: renamePlaceholders(form.key, renames),
          content: renamePlaceholders(form.content, renames),
        });
        setRevision((r) => r + 1);
      }}
      submitting={submitting}
      invalid={notObject}
      repeat={repeat}
      onRepeat={setRepeat}
      onSubmit={() => void submit()}
    >
      <Flex vertical gap={8} data-testid="kafka-send-form">
        <Typography.Text strong>{t('kafkaMessages.key')}</Typography.Text>
        <div data-testid="send-key">{editor('key')}</div>
        <Flex justify="space-between" align="center">
          <Typography.Text strong>{t('kafkaMessages.value')}</Typography.Text>
          <Button
            size="small"
            icon={<CopyOutlined />}
            aria-label={t('kafkaMessages.copy')}
            title={t('kafkaMessages.copy')}
            onClick={() => void copyText(form.content, t('kafkaMessages.copied'))}
          />
        </Flex>
        <div data-testid="send-content">{editor('content')}</div>
        <Collapse
          items={[
            {
              key: 'headers',
              label: t('kafkaMessages.headers'),
              children: (
                <div data-testid="send-headers">
                  <CodeEditor
                    key={`headers-${revision}`}
                    initialValue={form.headers}
                    onChange={(headers) => setForm((f) => f && { ...f, headers })}
                    language="json"
                    height={120}
                    resizable
                  />
                  {notObject && <Typography.Text type="danger">{t('kafkaMessages.send.notObject')}</Typography.Text>}
                </div>
              ),
            },
          ]}
        />
      </Flex>
    </SendFrame>
  );
}

export function SendMessagePanel({
  open,
  cluster,
  topic,
  template,
  onClose,
}: {
  open: boolean;
  cluster: string;
  topic: string;
  template?: KafkaTemplateBody;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const { lock: locked } = useSettings();
  return (
    <SidePanel open={open} title={`${t('kafkaMessages.send.title')} ${topic}`} onClose={onClose}>
      <KafkaSendForm cluster={cluster} topic={topic} template={template} locked={locked} onSent={onClose} />
    </SidePanel>
  );
}
