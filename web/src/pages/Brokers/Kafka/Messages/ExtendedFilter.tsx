// The extended filter under the toolbar: offsets or times, partitions, deserializers; applying it
// writes the address, and outside live mode keeps the filtered export for saving.
import { DownloadOutlined } from '@ant-design/icons';
import { Button, DatePicker, Flex, Form, InputNumber, Select } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { reportError } from '../../../../lib/api/errors';
import { isOffered } from '../../../../lib/api/operation';
import { saveOrDownload } from '../../../../lib/shell/bridge';
import {
  applyFilter,
  clearFilter,
  filterErrors,
  readAddressDate,
  seekToPartitions,
  type FilterForm,
  type SerdeSuggestions,
} from './messageLogic';
import { messagesApi } from './messagesApi';

const DATE_FORMAT = 'DD.MM.YYYY HH:mm:ss';

function initialForm(params: URLSearchParams, partitions: number[], serdes: SerdeSuggestions | undefined): FilterForm {
  const chosen = params.get('partitions')
    ? params.get('partitions')!.split(',').map(Number)
    : seekToPartitions(params.get('seekTo'));
  const num = (k: string) => (params.get(k) === null || params.get(k) === '' ? null : Number(params.get(k)));
  return {
    seekType: params.get('seekType') === 'TIMESTAMP' ? 'TIMESTAMP' : 'OFFSET',
    fromOffset: num('fromOffset'),
    toOffset: num('toOffset'),
    fromDate: readAddressDate(params.get('fromDate')) ?? null,
    toDate: readAddressDate(params.get('toDate')) ?? null,
    partitions: chosen.length ? chosen : partitions,
    keySerde: params.get('keySerde') ?? serdes?.key?.[0]?.name ?? 'String',
    valueSerde: params.get('valueSerde') ?? serdes?.value?.[0]?.name ?? 'String',
  };
}

export function ExtendedFilter({
  cluster,
  topic,
  partitions,
  serdes,
  live,
  busy,
}: {
  cluster: string;
  topic: string;
  partitions: number[];
  serdes: SerdeSuggestions | undefined;
  live: boolean;
  busy: boolean;
}) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [form, setForm] = useState<FilterForm>(() => initialForm(params, partitions, serdes));
  const [exported, setExported] = useState('');
  const errors = filterErrors(form);
  const invalid = Object.keys(errors).length > 0;
  const serdesReady = !!serdes;
  const partitionsKey = partitions.join(',');

  // Suggestions and partitions arrive after the filter opens.
  useEffect(() => {
    setForm((f) => ({
      ...f,
      partitions: f.partitions.length ? f.partitions : partitions,
      keySerde: params.get('keySerde') ?? (serdesReady ? (serdes?.key?.[0]?.name ?? 'String') : f.keySerde),
      valueSerde: params.get('valueSerde') ?? (serdesReady ? (serdes?.value?.[0]?.name ?? 'String') : f.valueSerde),
    }));
    // the address is read once per arrival
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [serdesReady, partitionsKey]);

  // The export of every matching message, where this backend offers it.
  const exportOffered = isOffered('getAllTopicMessages');
  const fetchExport = async (p: URLSearchParams) => {
    if (live || !exportOffered) return;
    const query: Record<string, unknown> = {
      seekDirection: p.get('seekDirection') ?? 'FORWARD',
      ...(p.get('q') ? { search: p.get('q') } : {}),
    };
    for (const k of ['keySerde', 'valueSerde', 'partitions', 'fromOffset', 'toOffset'])
      if (p.get(k)) query[k] = p.get(k);
    for (const k of ['fromDate', 'toDate']) {
      const d = readAddressDate(p.get(k));
      if (d) query[k] = d.toISOString();
    }
    try {
      setExported(JSON.stringify(await messagesApi.all(cluster, topic, query), null, 2));
    } catch (e) {
      void reportError(e);
    }
  };
  // The unfiltered export once when the filter opens.
  useEffect(() => {
    void fetchExport(clearFilter(params));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const serdeOptions = (list: { name?: string }[] | undefined) =>
    (list?.length ? list : [{ name: 'String' }]).map((s) => ({ value: s.name, label: s.name }));
  const apply = () => {
    const next = applyFilter(params, form, partitions);
    setParams(next);
    void fetchExport(next);
  };
  const clear = () => {
    const next = clearFilter(params);
    setForm({ seekType: 'OFFSET', partitions, keySerde: undefined, valueSerde: undefined });
    setParams(next);
    void fetchExport(next);
  };
  const errorOf = (k: 'from' | 'to') => (errors[k] ? t(`kafkaMessages.errors.${errors[k]}`) : undefined);
  const partitionOptions = useMemo(
    () => partitions.map((n) => ({ value: n, label: t('kafkaMessages.partitionLabel', { n }) })),
    [partitions, t],
  );

  return (
    <Form layout="vertical" className="vorn-messages-filter" data-testid="messages-filter">
      <Flex gap={12} wrap align="flex-start">
        <Form.Item label={t('kafkaMessages.seekType')}>
          <Select
            style={{ width: 140 }}
            value={form.seekType}
            disabled={live}
            aria-label={t('kafkaMessages.seekType')}
            options={['OFFSET', 'TIMESTAMP'].map((v) => ({ value: v, label: t(`kafkaMessages.seekTypes.${v}`) }))}
            onChange={(seekType) =>
              setForm({ ...form, seekType, fromOffset: null, toOffset: null, fromDate: null, toDate: null })
            }
          />
        </Form.Item>
        {form.seekType === 'OFFSET' ? (
          <>
            <Form.Item
              label={t('kafkaMessages.from')}
              validateStatus={errorOf('from') ? 'error' : ''}
              help={errorOf('from')}
            >
              <InputNumber
                aria-label={t('kafkaMessages.from')}
                disabled={live}
                value={form.fromOffset}
                onChange={(v) => setForm({ ...form, fromOffset: v })}
              />
            </Form.Item>
            <Form.Item label={t('kafkaMessages.to')} validateStatus={errorOf('to') ? 'error' : ''} help={errorOf('to')}>
              <InputNumber
                aria-label={t('kafkaMessages.to')}
                disabled={live}
                value={form.toOffset}
                onChange={(v) => setForm({ ...form, toOffset: v })}
              />
            </Form.Item>
          </>
        ) : (
          <>
            <Form.Item
              label={t('kafkaMessages.from')}
              validateStatus={errorOf('from') ? 'error' : ''}
              help={errorOf('from')}
            >
              <DatePicker
                showTime
                format={DATE_FORMAT}
                disabled={live}
                value={form.fromDate ? dayjs(form.fromDate) : null}
                onChange={(d) => setForm({ ...form, fromDate: d ? d.toDate() : null })}
              />
            </Form.Item>
            <Form.Item label={t('kafkaMessages.to')} validateStatus={errorOf('to') ? 'error' : ''} help={errorOf('to')}>
              <DatePicker
                showTime
                format={DATE_FORMAT}
                disabled={live}
                value={form.toDate ? dayjs(form.toDate) : null}
                onChange={(d) => setForm({ ...form, toDate: d ? d.toDate() : null })}
              />
            </Form.Item>
          </>
        )}
        <Form.Item label={t('kafkaMessages.partitions')} style={{ minWidth: 220 }}>
          <Select
            mode="multiple"
            allowClear
            showSearch
            maxTagCount="responsive"
            aria-label={t('kafkaMessages.partitions')}
            value={form.partitions}
            options={partitionOptions}
            optionFilterProp="label"
            onChange={(v: number[]) => setForm({ ...form, partitions: v })}
          />
        </Form.Item>
        <Form.Item label={t('kafkaMessages.key')}>
          <Select
            style={{ width: 150 }}
            aria-label={t('kafkaMessages.key')}
            value={form.keySerde}
            options={serdeOptions(serdes?.key)}
            onChange={(keySerde) => setForm({ ...form, keySerde })}
          />
        </Form.Item>
        <Form.Item label={t('kafkaMessages.value')}>
          <Select
            style={{ width: 150 }}
            aria-label={t('kafkaMessages.value')}
            value={form.valueSerde}
            options={serdeOptions(serdes?.value)}
            onChange={(valueSerde) => setForm({ ...form, valueSerde })}
          />
        </Form.Item>
        <Form.Item label=" ">
          <Flex gap={8}>
            <Button type="primary" disabled={busy || invalid} onClick={apply}>
              {t('kafkaMessages.apply')}
            </Button>
            <Button onClick={clear}>{t('kafkaMessages.clearAll')}</Button>
            <Button
              icon={<DownloadOutlined />}
              title={exportOffered ? t('kafkaMessages.exportTitle') : `${t('kafkaMessages.exportTitle')}: ${t('notOffered')}`}
              aria-label={t('kafkaMessages.exportTitle')}
              disabled={!exportOffered}
              onClick={() => void saveOrDownload(exported, 'messages.json')}
            />
          </Flex>
        </Form.Item>
      </Flex>
    </Form>
  );
}
