// The offset reset dialog of a consumer group.
import { DatePicker, Form, InputNumber, Modal, Spin, Typography } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SelectItem } from '../../../../components/common/SelectItem';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaApi } from '../kafkaApi';
import {
  choosePartitions,
  chooseTopic,
  initialReset,
  RESET_TYPES,
  resetMarks,
  resetRequest,
  type ResetForm,
} from './groupLogic';
import { GROUP_QUERY, useGroupDetails } from './useGroupDetails';

export function ResetOffsetsDialog({
  clusterName,
  groupId,
  onClose,
}: {
  clusterName: string;
  groupId: string | null;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const open = groupId !== null;
  const { details } = useGroupDetails(clusterName, groupId ?? undefined, open);
  const [form, setForm] = useState<ResetForm>(initialReset(undefined));
  const [submitted, setSubmitted] = useState(false);
  useEffect(() => {
    setForm(initialReset(details));
    setSubmitted(false);
  }, [details]);
  const topics = useMemo(() => [...new Set((details?.partitions ?? []).map((p) => p.topic))], [details]);
  const partitions = useMemo(
    () => (details?.partitions ?? []).filter((p) => p.topic === form.topic).map((p) => p.partition),
    [details, form.topic],
  );
  const reset = useApiMutation(
    (f: ResetForm) => kafkaApi.resetOffsets(clusterName, groupId ?? '', resetRequest(f)),
    // The group list (its lag), the group's page and the topic's groups read the new offsets.
    ['kafkaConsumerGroups', GROUP_QUERY, 'kafkaTopicGroups'],
    {
      onSuccess: () => {
        toast.success(t('kafkaArea.resetDialog.done', { id: groupId }));
        onClose();
      },
    },
  );
  const marks = resetMarks(form, submitted);
  const liveMarks = resetMarks(form, false);
  const label = (p: number) => `${t('kafkaArea.resetDialog.partition')} #${p}`;
  const markText = (key: string) =>
    marks[key] === 'required'
      ? t('validation:requiredField')
      : marks[key] === 'atLeastZero'
        ? t('kafkaArea.resetDialog.atLeastZero')
        : undefined;
  const submit = () => {
    setSubmitted(true);
    if (Object.keys(resetMarks(form, true)).length > 0) return;
    reset.mutate(form);
  };
  return (
    <Modal
      open={open}
      title={t('kafkaArea.resetDialog.title')}
      width={520}
      okText={t('kafkaArea.resetDialog.submit')}
      cancelText={t('kafkaArea.resetDialog.cancel')}
      okButtonProps={{
        disabled: !details || form.partitions.length === 0 || Object.keys(liveMarks).length > 0 || reset.isPending,
      }}
      confirmLoading={reset.isPending}
      onOk={submit}
      onCancel={onClose}
      destroyOnHidden
    >
      {!details ? (
        <div style={{ height: 300, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
          <Spin />
        </div>
      ) : (
        <Form layout="vertical">
          <SelectItem
            label={t('kafkaArea.resetDialog.topic')}
            value={form.topic}
            options={topics.map((name) => ({ value: name, label: name }))}
            onChange={(topic: string) => setForm(chooseTopic(form, topic))}
          />
          <SelectItem
            label={t('kafkaArea.resetDialog.type')}
            value={form.resetType}
            options={RESET_TYPES.map((v) => ({ value: v, label: v }))}
            onChange={(resetType) => setForm({ ...form, resetType })}
          />
          <SelectItem
            mode="multiple"
            label={t('kafkaArea.resetDialog.partitions')}
            placeholder={t('kafkaArea.resetDialog.choosePartition')}
            value={form.partitions}
            options={partitions.map((p) => ({ value: p, label: label(p) }))}
            onChange={(chosen: number[]) => setForm(choosePartitions(form, chosen))}
          />
          {form.resetType === 'TIMESTAMP' && form.partitions.length > 0 && (
            <Form.Item
              label={t('kafkaArea.resetDialog.date')}
              validateStatus={marks.timestamp ? 'error' : undefined}
              help={markText('timestamp')}
            >
              <DatePicker
                showTime
                format="DD.MM.YYYY HH:mm:ss"
                style={{ width: '100%' }}
                value={form.timestamp ? dayjs(form.timestamp) : null}
                onChange={(d) => setForm({ ...form, timestamp: d ? d.valueOf() : null })}
              />
            </Form.Item>
          )}
          {form.resetType === 'OFFSET' && form.partitions.length > 0 && (
            <>
              <Typography.Title level={5}>{t('kafkaArea.resetDialog.offsets')}</Typography.Title>
              {form.partitions.map((p) => (
                <Form.Item
                  key={p}
                  label={label(p)}
                  required
                  validateStatus={marks[`offset-${p}`] ? 'error' : undefined}
                  help={markText(`offset-${p}`)}
                >
                  <InputNumber
                    aria-label={label(p)}
                    style={{ width: '100%' }}
                    precision={0}
                    value={form.offsets[p] ?? null}
                    onChange={(v) => setForm({ ...form, offsets: { ...form.offsets, [p]: v } })}
                  />
                </Form.Item>
              ))}
            </>
          )}
        </Form>
      )}
    </Modal>
  );
}
