// The settings editor of a topic, and below it the danger zone for its partitions and its
// replication factor.
import { useQueryClient } from '@tanstack/react-query';
import { Alert, Button, Card, Flex, Form, InputNumber, Spin } from 'antd';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { useConfirm } from '../../../../contexts/confirm';
import { isOffered } from '../../../../lib/api/operation';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaPaths } from '../paths';
import { kafkaApi, type TopicConfig, type TopicDetails } from '../kafkaApi';
import { TopicFormBody } from './TopicForm';
import { editorValues, topicConfigs, type TopicFormValues } from './topicLogic';
import { TOPIC_QUERIES, useTopicConfigs, useTopicDetails } from './topicQueries';

function DangerForm({
  label,
  name,
  initial,
  requiredText,
  validate,
  onApply,
  offered = true,
}: {
  label: string;
  name: string;
  initial: number | undefined;
  requiredText: string;
  validate?: (v: number) => string | undefined;
  onApply(v: number): void;
  // False when this backend does not offer the change: the field is shown read-only, with why.
  offered?: boolean;
}) {
  const { t } = useTranslation();
  const [form] = Form.useForm<Record<string, number | null>>();
  const value = Form.useWatch(name, form);
  return (
    <Form
      form={form}
      layout="vertical"
      initialValues={{ [name]: initial }}
      onFinish={(v) => onApply(Number(v[name]))}
      style={{ flex: 1, minWidth: 240 }}
    >
      <Form.Item
        name={name}
        label={`${label} *`}
        required={false}
        rules={[
          { required: true, message: requiredText },
          {
            validator: (_r, v: number | null) => {
              const error = v === null || v === undefined ? undefined : validate?.(v);
              return error ? Promise.reject(new Error(error)) : Promise.resolve();
            },
          },
        ]}
      >
        <InputNumber style={{ width: '100%' }} precision={0} aria-label={label} disabled={!offered} />
      </Form.Item>
      <Button
        htmlType="submit"
        danger
        disabled={!offered || value === initial}
        title={offered ? undefined : t('notOffered')}
      >
        {t('kafkaArea.danger.apply')}
      </Button>
    </Form>
  );
}

function DangerZone({ clusterName, topic }: { clusterName: string; topic: TopicDetails }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const grow = useApiMutation(
    (n: number) => kafkaApi.increasePartitions(clusterName, topic.name, n),
    [TOPIC_QUERIES.details, TOPIC_QUERIES.list],
    { onSuccess: () => toast.success(t('kafkaArea.danger.partitionsDone')) },
  );
  const replicate = useApiMutation(
    (n: number) => kafkaApi.changeReplication(clusterName, topic.name, n),
    [TOPIC_QUERIES.details],
    { onSuccess: () => toast.success(t('kafkaArea.danger.replicationDone')) },
  );
  const current = topic.partitionCount ?? 0;
  return (
    <Card title={t('kafkaArea.danger.title')} style={{ marginTop: 24, maxWidth: 720 }} data-testid="danger-zone">
      <Alert type="error" showIcon title={t('kafkaArea.danger.text')} style={{ marginBottom: 16 }} />
      <Flex gap={24} wrap>
        <DangerForm
          key={`p${current}`}
          label={t('kafkaArea.danger.partitions')}
          name="totalPartitionsCount"
          initial={topic.partitionCount}
          requiredText={t('kafkaArea.danger.partitionsRequired')}
          validate={(v) => (v < current ? t('kafkaArea.danger.onlyIncrease') : undefined)}
          onApply={(v) => confirm(t('kafkaArea.danger.partitionsConfirm'), () => grow.mutateAsync(v))}
        />
        <DangerForm
          key={`r${topic.replicationFactor}`}
          label={t('kafkaArea.danger.replication')}
          name="totalReplicationFactor"
          initial={topic.replicationFactor}
          requiredText={t('kafkaArea.danger.replicationRequired')}
          onApply={(v) => confirm(t('kafkaArea.danger.replicationConfirm'), () => replicate.mutateAsync(v))}
          offered={isOffered('changeReplicationFactor')}
        />
      </Flex>
    </Card>
  );
}

function Editor({
  clusterName,
  initial,
  topic,
  configs,
}: {
  clusterName: string;
  initial: TopicFormValues;
  topic: TopicDetails;
  configs: TopicConfig[] | undefined;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const back = kafkaPaths.topic(clusterName, topic.name);
  const save = useApiMutation(
    (v: TopicFormValues) => kafkaApi.updateTopic(clusterName, topic.name, topicConfigs(v)),
    [],
    {
      onSuccess: async () => {
        toast.success(t('kafkaArea.form.updated'));
        await Promise.all(
          [TOPIC_QUERIES.details, TOPIC_QUERIES.configs, TOPIC_QUERIES.list].map((k) =>
            client.invalidateQueries({ queryKey: [k] }),
          ),
        );
        navigate(back);
      },
    },
  );
  return (
    <>
      <TopicFormBody
        initial={initial}
        editing
        configs={configs}
        submitText={t('kafkaArea.form.update')}
        pending={save.isPending}
        back={back}
        onSubmit={(v) => save.mutate(v)}
      />
      <DangerZone clusterName={clusterName} topic={topic} />
    </>
  );
}

export function TopicEditor() {
  const { clusterName = '', topicName = '' } = useParams();
  const details = useTopicDetails(clusterName, topicName);
  const configs = useTopicConfigs(clusterName, topicName);
  const initial = useMemo(
    () => (details.data && configs.data ? editorValues(details.data, configs.data) : undefined),
    [details.data, configs.data],
  );
  if (!initial || !details.data) return <Spin />;
  return <Editor clusterName={clusterName} initial={initial} topic={details.data} configs={configs.data} />;
}
