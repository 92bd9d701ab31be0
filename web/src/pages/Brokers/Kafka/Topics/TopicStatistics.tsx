// The statistics tab: a topic analysis, polled every second while it runs. A failed read means
// there is no analysis yet.
import { useQuery } from '@tanstack/react-query';
import { Button, Descriptions, Flex, Progress, Spin, Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import { NotOfferedNote } from '../../../../components/common/NotOffered';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { hasPermission } from '../../../../components/permissions/permissions';
import { isOffered } from '../../../../lib/api/operation';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { formatDateTime, formatDuration, formatSize } from '../../../../lib/utils/format';
import { kafkaApi, type AnalysisStats, type SizeStats, type TopicAnalysis } from '../kafkaApi';

export const ANALYSIS_POLL_MS = 1000;
const QUERY = 'kafkaTopicAnalysis';

// The progress bar's percent, clamped to 0..100, and its text rounded down.
export function analysisPercent(p: number | undefined): { percent: number; text: string } {
  const percent = Math.min(100, Math.max(0, p ?? 0));
  return { percent, text: `${Math.floor(percent)} %` };
}

const SIZE_KEYS: [keyof SizeStats, string][] = [
  ['sum', 'sizeSum'],
  ['min', 'sizeMin'],
  ['max', 'sizeMax'],
  ['avg', 'sizeAvg'],
  ['prctl50', 'p50'],
  ['prctl75', 'p75'],
  ['prctl95', 'p95'],
  ['prctl99', 'p99'],
  ['prctl999', 'p999'],
];

function SizeSection({ title, size }: { title: string; size: SizeStats | undefined }) {
  const { t } = useTranslation();
  if (!size) return null;
  return (
    <TileSection title={title}>
      {SIZE_KEYS.map(([k, label]) => (
        <Tile key={k} label={t(`kafkaArea.statistics.${label}`)}>
          {formatSize(size[k] ?? 0)}
        </Tile>
      ))}
    </TileSection>
  );
}

function PartitionDetails({ s }: { s: AnalysisStats }) {
  const { t } = useTranslation();
  const l = (k: string) => t(`kafkaArea.statistics.${k}`);
  const sizes = (size: SizeStats | undefined) =>
    SIZE_KEYS.map(([k, label]) => ({ key: k, label: l(label), children: formatSize(size?.[k] ?? 0) }));
  return (
    <Flex gap={16} wrap>
      <Descriptions
        size="small"
        column={1}
        title={l('partitionStats')}
        items={[
          { key: 'total', label: l('total'), children: s.totalMsgs ?? 0 },
          { key: 'size', label: l('totalSize'), children: formatSize((s.keySize?.sum ?? 0) + (s.valueSize?.sum ?? 0)) },
          { key: 'min', label: l('minTime'), children: formatDateTime(s.minTimestamp) },
          { key: 'max', label: l('maxTime'), children: formatDateTime(s.maxTimestamp) },
          { key: 'nk', label: l('nullKeys'), children: s.nullKeys ?? 0 },
          { key: 'nv', label: l('nullValues'), children: s.nullValues ?? 0 },
          { key: 'uk', label: l('uniqueKeys'), children: s.approxUniqKeys ?? 0 },
          { key: 'uv', label: l('uniqueValues'), children: s.approxUniqValues ?? 0 },
        ]}
      />
      <Descriptions size="small" column={1} title={l('keysSize')} items={sizes(s.keySize)} />
      <Descriptions size="small" column={1} title={l('valuesSize')} items={sizes(s.valueSize)} />
    </Flex>
  );
}

function Result({ result }: { result: NonNullable<TopicAnalysis['result']> }) {
  const { t } = useTranslation();
  const l = (k: string) => t(`kafkaArea.statistics.${k}`);
  const s = result.totalStats ?? {};
  const columns: DataColumn<AnalysisStats>[] = [
    { id: 'partition', header: l('partitionId') },
    { id: 'totalMsgs', header: l('totalMessages') },
    { id: 'minOffset', header: l('minOffset') },
    { id: 'maxOffset', header: l('maxOffset') },
  ];
  return (
    <>
      <TileSection title={l('messages')}>
        <Tile label={l('total')}>{s.totalMsgs ?? 0}</Tile>
        <Tile label={l('offsets')}>{`${s.minOffset ?? 0} - ${s.maxOffset ?? 0}`}</Tile>
        <Tile label={l('dates')}>{`${formatDateTime(s.minTimestamp)} - ${formatDateTime(s.maxTimestamp)}`}</Tile>
        <Tile label={l('nullKeys')}>{s.nullKeys ?? 0}</Tile>
        <Tile label={l('uniqueKeys')} title={l('uniqueKeysTitle')}>
          {s.approxUniqKeys ?? 0}
        </Tile>
        <Tile label={l('nullValues')}>{s.nullValues ?? 0}</Tile>
        <Tile label={l('uniqueValues')} title={l('uniqueValuesTitle')}>
          {s.approxUniqValues ?? 0}
        </Tile>
      </TileSection>
      <SizeSection title={l('keySize')} size={s.keySize} />
      <SizeSection title={l('valueSize')} size={s.valueSize} />
      <DataTable<AnalysisStats>
        rows={result.partitionStats ?? []}
        columns={columns}
        rowKey={(p) => p.partition ?? 0}
        sortable
        renderExpanded={(p) => <PartitionDetails s={p} />}
      />
    </>
  );
}

export default function TopicStatistics() {
  const { t, i18n } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  // The backend may not offer the analysis: the tab then says so and asks nothing.
  const offered = isOffered('analyzeTopic');
  const analysis = useQuery({
    enabled: offered,
    queryKey: [QUERY, clusterName, topicName],
    queryFn: () => kafkaApi.analysis(clusterName, topicName),
    staleTime: 0,
    meta: { silent: true },
    // Polled while an analysis runs; a result without progress stops the poll.
    refetchInterval: (q) => (q.state.data?.progress ? ANALYSIS_POLL_MS : false),
  });
  const start = useApiMutation(() => kafkaApi.analyze(clusterName, topicName), [QUERY], {
    onSuccess: () => toast.success(t('kafkaArea.statistics.started')),
  });
  const stop = useApiMutation(() => kafkaApi.cancelAnalysis(clusterName, topicName), [QUERY], {
    onSuccess: () => toast.success(t('kafkaArea.statistics.cancelled')),
  });
  const l = (k: string) => t(`kafkaArea.statistics.${k}`);
  if (!offered)
    return (
      <Flex gap={12} align="center">
        <Button type="primary" disabled>
          {l('start')}
        </Button>
        <NotOfferedNote />
      </Flex>
    );
  if (analysis.isPending) return <Spin />;
  const data = analysis.isError ? undefined : analysis.data;
  if (!data || (!data.progress && !data.result)) {
    return (
      hasPermission('canStartAnalyzeTopic') && (
        <Button type="primary" loading={start.isPending} onClick={() => start.mutate(undefined)}>
          {l('start')}
        </Button>
      )
    );
  }
  if (data.progress) {
    const p = data.progress;
    const { percent, text } = analysisPercent(p.completenessPercent);
    const lang = i18n.language.startsWith('ru') ? 'ru' : 'en';
    return (
      <>
        <Flex gap={16} align="center" style={{ marginBottom: 16 }}>
          <Progress percent={percent} format={() => text} style={{ flex: 1 }} />
          <Button danger onClick={() => stop.mutate(undefined)}>
            {l('stop')}
          </Button>
        </Flex>
        <TileSection>
          <Tile label={l('startedAt')}>{formatDateTime(p.startedAt)}</Tile>
          <Tile label={l('elapsed')}>{p.startedAt ? formatDuration(Date.now() - p.startedAt, lang) : '—'}</Tile>
          <Tile label={l('scannedMessages')}>{p.msgsScanned ?? 0}</Tile>
          <Tile label={l('scannedSize')}>{formatSize(p.bytesScanned ?? 0)}</Tile>
        </TileSection>
      </>
    );
  }
  const result = data.result!;
  return (
    <>
      <Flex gap={16} align="center" style={{ marginBottom: 16 }}>
        <Typography.Text>{`${l('finishedAt')} ${formatDateTime(result.finishedAt)}`}</Typography.Text>
        {hasPermission('canRestartAnalyzeTopic') && (
          <Button onClick={() => start.mutate(undefined)}>{l('restart')}</Button>
        )}
      </Flex>
      <Result result={result} />
    </>
  );
}
