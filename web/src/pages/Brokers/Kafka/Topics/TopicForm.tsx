// The topic creation form, and the fields it shares with the settings editor.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import type { TFunction } from 'i18next';
import { useQueryClient } from '@tanstack/react-query';
import { Button, Flex, Form, Input, InputNumber, Select, Space, Typography, type FormInstance } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import { PageHeading } from '../../../../components/common/PageHeading';
import { requiredRule } from '../../../../components/common/validation';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { formatDuration } from '../../../../lib/utils/format';
import { kafkaPaths } from '../paths';
import { clusterCrumbs } from '../crumbs';
import { kafkaApi, type TopicConfig } from '../kafkaApi';
import {
  CLEANUP_POLICIES,
  countLabel,
  creationRequest,
  EXTRA_PARAMS,
  extraOptions,
  GB,
  NEW_TOPIC,
  RETENTION_BUTTONS,
  RETENTION_BYTES,
  TOPIC_NAME_MAX,
  TOPIC_NAME_PATTERN,
  type ExtraRow,
  type TopicFormValues,
} from './topicLogic';
import { TOPIC_QUERIES } from './topicQueries';

const atLeast = (t: TFunction, min: number) => ({
  type: 'number' as const,
  min,
  message: t('kafkaArea.form.atLeast', { min }),
});

// Valid (every rule holds) and changed (differs from where it started), kept up to date.
export function useFormState(form: FormInstance<TopicFormValues>, initial: TopicFormValues | undefined) {
  const values = Form.useWatch([], form);
  const [valid, setValid] = useState(false);
  useEffect(() => {
    let live = true;
    form.validateFields({ validateOnly: true }).then(
      () => live && setValid(true),
      () => live && setValid(false),
    );
    return () => {
      live = false;
    };
  }, [form, values]);
  const changed =
    values !== undefined &&
    initial !== undefined &&
    JSON.stringify({ ...initial, ...values }) !== JSON.stringify(initial);
  return { valid, changed };
}

export function TopicFields({
  form,
  editing,
  configs,
}: {
  form: FormInstance<TopicFormValues>;
  editing?: boolean;
  configs?: TopicConfig[];
}) {
  const { t, i18n } = useTranslation();
  const retention = Form.useWatch('retentionMs', form) as number | null | undefined;
  const rows = (Form.useWatch('extra', form) as ExtraRow[] | undefined) ?? [];
  const lang = i18n.language.startsWith('ru') ? 'ru' : 'en';
  const units = (u: string) => t(`kafkaArea.form.units.${u}`, { returnObjects: true }) as [string, string, string];
  return (
    <>
      <Form.Item
        name="name"
        label={t('kafkaArea.form.name')}
        rules={[
          requiredRule(),
          { max: TOPIC_NAME_MAX, message: t('kafkaArea.form.nameLength') },
          { pattern: TOPIC_NAME_PATTERN, message: t('kafkaArea.form.nameRule') },
        ]}
      >
        <Input disabled={editing} />
      </Form.Item>
      {!editing && (
        <Form.Item
          name="partitions"
          label={t('kafkaArea.form.partitions')}
          rules={[
            requiredRule(),
            { type: 'number', min: 1, max: 2147483647, message: t('kafkaArea.form.atLeast', { min: 1 }) },
          ]}
        >
          <InputNumber style={{ width: '100%' }} precision={0} />
        </Form.Item>
      )}
      <Form.Item name="cleanupPolicy" label={t('kafkaArea.form.cleanupPolicy')} rules={[requiredRule()]}>
        <Select disabled={editing} options={CLEANUP_POLICIES.map((p) => ({ value: p.value, label: p.label }))} />
      </Form.Item>
      <Form.Item name="minInSyncReplicas" label={t('kafkaArea.form.minInSync')} rules={[atLeast(t, 1)]}>
        <InputNumber style={{ width: '100%' }} precision={0} />
      </Form.Item>
      {!editing && (
        <Form.Item name="replicationFactor" label={t('kafkaArea.form.replicationFactor')} rules={[atLeast(t, 1)]}>
          <InputNumber style={{ width: '100%' }} precision={0} />
        </Form.Item>
      )}
      <Form.Item
        label={
          <Space>
            {t('kafkaArea.form.retentionMs')}
            {typeof retention === 'number' && retention >= 1000 && (
              <Typography.Text type="secondary" data-testid="retention-duration">
                {formatDuration(retention, lang)}
              </Typography.Text>
            )}
          </Space>
        }
      >
        <Form.Item name="retentionMs" noStyle rules={[atLeast(t, -1)]}>
          <InputNumber style={{ width: '100%' }} precision={0} aria-label={t('kafkaArea.form.retentionMs')} />
        </Form.Item>
        <Space wrap style={{ marginTop: 8 }}>
          {RETENTION_BUTTONS.map((b) => (
            <Button
              key={b.ms}
              size="small"
              type={retention === b.ms ? 'primary' : 'default'}
              onClick={() => form.setFieldValue('retentionMs', b.ms)}
            >
              {countLabel(b.count, units(b.unit))}
            </Button>
          ))}
        </Space>
      </Form.Item>
      <Form.Item name="retentionBytes" label={t('kafkaArea.form.retentionBytes')}>
        <Select
          options={RETENTION_BYTES.map((v) => ({
            value: v,
            label: v < 0 ? t('kafkaArea.form.notSet') : `${v / GB} GB`,
          }))}
        />
      </Form.Item>
      <Form.Item name="maxMessageBytes" label={t('kafkaArea.form.maxMessageBytes')} rules={[atLeast(t, 1)]}>
        <InputNumber style={{ width: '100%' }} precision={0} />
      </Form.Item>
      <Typography.Title level={5}>{t('kafkaArea.form.extra')}</Typography.Title>
      <Form.List name="extra">
        {(fields, { add, remove }) => (
          <>
            {fields.map((field, index) => (
              <Flex key={field.key} gap={8} align="start" data-testid={`extra-row-${index}`}>
                <Form.Item
                  name={[field.name, 'name']}
                  label={t('kafkaArea.form.extraParam')}
                  style={{ flex: 1 }}
                  rules={[{ required: true, message: t('kafkaArea.form.extraRequired') }]}
                >
                  <Select
                    showSearch
                    options={extraOptions(rows, index, editing ? configs : undefined)}
                    onChange={(name: string) =>
                      form.setFieldValue(['extra', field.name, 'value'], EXTRA_PARAMS[name] ?? '')
                    }
                  />
                </Form.Item>
                <Form.Item
                  name={[field.name, 'value']}
                  label={`${t('kafkaArea.form.value')} *`}
                  required={false}
                  style={{ flex: 1 }}
                  rules={[{ required: true, message: t('kafkaArea.form.valueRequired') }]}
                >
                  <Input />
                </Form.Item>
                <Button
                  type="text"
                  style={{ marginTop: 30 }}
                  icon={<DeleteOutlined />}
                  title={`${t('kafkaArea.form.removeRow')} ${index}`}
                  aria-label={`${t('kafkaArea.form.removeRow')} ${index}`}
                  onClick={() => remove(field.name)}
                />
              </Flex>
            ))}
            <Button
              icon={<PlusOutlined />}
              onClick={() => add({ name: undefined, value: '' })}
              style={{ marginBottom: 16 }}
            >
              {t('kafkaArea.form.addRow')}
            </Button>
          </>
        )}
      </Form.List>
    </>
  );
}

// The form of both screens: the fields, "Отмена" (resets and leaves for `back`) and the submit
// button, enabled when the form is valid, changed and not being sent.
export function TopicFormBody({
  initial,
  editing,
  configs,
  submitText,
  pending,
  back,
  onSubmit,
}: {
  initial: TopicFormValues;
  editing?: boolean;
  configs?: TopicConfig[];
  submitText: string;
  pending: boolean;
  back: string;
  onSubmit(values: TopicFormValues): void;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [form] = Form.useForm<TopicFormValues>();
  const { valid, changed } = useFormState(form, initial);
  return (
    <Form<TopicFormValues>
      form={form}
      layout="vertical"
      initialValues={initial}
      style={{ maxWidth: 720 }}
      onFinish={(v) => onSubmit({ ...initial, ...v })}
    >
      <TopicFields form={form} editing={editing} configs={configs} />
      <Flex gap={8}>
        <Button
          onClick={() => {
            form.resetFields();
            navigate(back);
          }}
        >
          {t('kafkaArea.form.cancel')}
        </Button>
        <Button type="primary" htmlType="submit" disabled={!valid || !changed || pending}>
          {submitText}
        </Button>
      </Flex>
    </Form>
  );
}

export default function TopicForm() {
  const { t } = useTranslation();
  const { clusterName = '' } = useParams();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const initial = useMemo(() => ({ ...NEW_TOPIC, name: params.get('name') ?? '' }), [params]);
  const create = useApiMutation((v: TopicFormValues) => kafkaApi.createTopic(clusterName, creationRequest(v)), [], {
    onSuccess: async (topic) => {
      toast.success(t('kafkaArea.form.created'));
      await client.invalidateQueries({ queryKey: [TOPIC_QUERIES.list] });
      navigate(kafkaPaths.topic(clusterName, topic.name));
    },
  });
  return (
    <>
      <PageHeading
        title={t('kafkaArea.form.createTitle')}
        maxBreadcrumbs={3}
        breadcrumbs={clusterCrumbs(t, clusterName, {
          label: t('kafkaArea.topics.title'),
          to: kafkaPaths.topics(clusterName),
        })}
      />
      <TopicFormBody
        initial={initial}
        submitText={t('kafkaArea.form.create')}
        pending={create.isPending}
        back={kafkaPaths.topics(clusterName)}
        onSubmit={(v) => create.mutate(v)}
      />
    </>
  );
}
