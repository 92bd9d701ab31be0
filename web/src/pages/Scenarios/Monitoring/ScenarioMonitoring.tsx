// The monitoring page of the scenario section: the launches of all the user's scenarios in three
// charts (per day, per month, a summary) and each scenario's latest launch in a table.
import { Card, Divider, Skeleton, theme, Typography } from 'antd';
import { useEffect, useMemo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useSearchParams } from 'react-router';
import {
  Area,
  AreaChart,
  Bar,
  BarChart,
  Brush,
  CartesianGrid,
  Cell,
  Legend,
  Pie,
  PieChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { DataTable, type DataColumn } from '../../../components/common/DataTable';
import { withDefaults } from '../../../components/History/historyQuery';
import { paths } from '../../../routes/paths';
import { launchColumns } from './launchColumns';
import { chartDate, langOf, type Lang } from './launchTexts';
import { useChart1, useChart2, useChart3, useMonitoringList, type MonitoringItem } from './monitoringApi';
import { byDate, MONITORING_DEFAULTS, monitoringRequest, ringParts, summaryOf } from './monitoringLogic';
import './monitoring.css';

// A chart's date under its axis and in its tooltip; a text that is no chart date is shown as it is.
const axisDate = (lang: Lang) => (d: string) => {
  try {
    return chartDate(d, lang);
  } catch {
    return d;
  }
};

export const TOTAL_COLOR = '#FF6B35';
export const FAILED_COLOR = '#FFA726';

function ChartCard({
  title,
  loading,
  height,
  children,
}: {
  title: string;
  loading: boolean;
  height: number;
  children: ReactNode;
}) {
  return (
    <Card className="vorn-monitoring-card" size="small" aria-label={title}>
      <Typography.Title level={5} className="vorn-monitoring-card-title">
        {title}
      </Typography.Title>
      <Divider className="vorn-monitoring-rule" />
      {loading ? <Skeleton.Node active className="vorn-monitoring-placeholder" style={{ height }} /> : children}
    </Card>
  );
}

// Axis and tooltip colours that follow the theme.
function useChartColors() {
  const { token } = theme.useToken();
  return {
    text: token.colorTextSecondary,
    grid: token.colorBorderSecondary,
    tooltip: { background: token.colorBgElevated, borderColor: token.colorBorder, color: token.colorText },
    brush: token.colorBgContainer,
  };
}

function LaunchStatistics({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const chart = useChart1();
  const colors = useChartColors();
  const days = useMemo(() => byDate(chart.data?.items), [chart.data]);
  const ring = ringParts(days);
  const dayText = axisDate(lang);
  return (
    <ChartCard title={t('scenarioMonitoring.charts.launchStats')} loading={chart.isLoading} height={350}>
      <div className="vorn-monitoring-stats" data-testid="launch-stats">
        <div className="vorn-monitoring-bars">
          <ResponsiveContainer width="100%" height={250}>
            {/* Each day's launches beside the failed ones among them: side by side, not stacked, as the
                failed launches are part of the total. */}
            <BarChart data={days} margin={{ top: 8, right: 8, left: -16, bottom: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke={colors.grid} />
              <XAxis dataKey="date" tickFormatter={dayText} stroke={colors.text} tick={{ fontSize: 12 }} />
              <YAxis allowDecimals={false} stroke={colors.text} tick={{ fontSize: 12 }} />
              <Tooltip labelFormatter={(d) => dayText(String(d))} contentStyle={colors.tooltip} />
              <Bar
                dataKey="totalLaunch"
                name={t('scenarioMonitoring.charts.totalLaunch')}
                fill={TOTAL_COLOR}
                barSize={20}
                animationDuration={600}
              />
              <Bar
                dataKey="unsuccessfulLaunch"
                name={t('scenarioMonitoring.charts.unsuccessfulLaunch')}
                fill={FAILED_COLOR}
                barSize={20}
                animationDuration={600}
              />
              <Legend wrapperStyle={{ fontSize: 12 }} />
              <Brush dataKey="date" height={20} tickFormatter={dayText} stroke={TOTAL_COLOR} fill={colors.brush} />
            </BarChart>
          </ResponsiveContainer>
        </div>
        <div className="vorn-monitoring-ring" data-testid="launch-ring">
          <PieChart width={250} height={250}>
            <Pie
              data={ring.map((r) => ({
                ...r,
                name: t(
                  r.part === 'successful'
                    ? 'scenarioMonitoring.charts.successfulLaunch'
                    : 'scenarioMonitoring.charts.unsuccessfulLaunch',
                ),
              }))}
              dataKey="value"
              nameKey="name"
              innerRadius={75}
              outerRadius={100}
              paddingAngle={2}
              stroke="none"
            >
              {ring.map((r) => (
                <Cell key={r.part} fill={r.part === 'successful' ? TOTAL_COLOR : FAILED_COLOR} data-part={r.part} />
              ))}
            </Pie>
            <Tooltip contentStyle={colors.tooltip} itemStyle={{ color: colors.tooltip.color }} />
          </PieChart>
        </div>
      </div>
    </ChartCard>
  );
}

function LaunchDynamics({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const chart = useChart2();
  const colors = useChartColors();
  const months = useMemo(() => byDate(chart.data?.items), [chart.data]);
  const monthText = axisDate(lang);
  return (
    <ChartCard title={t('scenarioMonitoring.charts.launchDynamics')} loading={chart.isLoading} height={350}>
      <div data-testid="launch-dynamics">
        <ResponsiveContainer width="100%" height={250}>
          <AreaChart data={months} margin={{ top: 8, right: 8, left: -16, bottom: 0 }}>
            <CartesianGrid strokeDasharray="3 3" stroke={colors.grid} />
            <XAxis dataKey="date" tickFormatter={monthText} stroke={colors.text} tick={{ fontSize: 12 }} />
            <YAxis allowDecimals={false} stroke={colors.text} tick={{ fontSize: 12 }} />
            <Tooltip labelFormatter={(d) => monthText(String(d))} contentStyle={colors.tooltip} />
            <Area
              type="monotone"
              dataKey="totalLaunch"
              name={t('scenarioMonitoring.charts.totalLaunch')}
              stroke={TOTAL_COLOR}
              fill={FAILED_COLOR}
              fillOpacity={0.6}
              dot={{ r: 3, fill: TOTAL_COLOR }}
            />
          </AreaChart>
        </ResponsiveContainer>
      </div>
    </ChartCard>
  );
}

function Summary() {
  const { t } = useTranslation();
  const chart = useChart3();
  const s = summaryOf(chart.data?.items);
  const blocks = [
    { key: 'total', value: s.total, color: '#1677ff' },
    { key: 'run', value: s.run, color: '#52c41a' },
    { key: 'error', value: s.error, color: '#ff4d4f' },
  ] as const;
  if (chart.isLoading) return <Skeleton.Node active className="vorn-monitoring-placeholder" style={{ height: 100 }} />;
  return (
    <div className="vorn-monitoring-summary">
      {blocks.map((b) => (
        <Card key={b.key} size="small" className="vorn-monitoring-block" data-testid={`summary-${b.key}`}>
          <div className="vorn-monitoring-block-title">{t(`scenarioMonitoring.summary.${b.key}`)}</div>
          <div className="vorn-monitoring-block-value">
            <span className="vorn-monitoring-dot" style={{ background: b.color }} />
            <strong>{b.value}</strong>
          </div>
        </Card>
      ))}
    </div>
  );
}

function MonitoringTable({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const queryText = params.toString();
  useEffect(() => {
    const next = withDefaults(new URLSearchParams(queryText), MONITORING_DEFAULTS);
    if (next) setParams(next, { replace: true });
  }, [queryText, setParams]);
  const request = useMemo(() => monitoringRequest(new URLSearchParams(queryText)), [queryText]);
  const list = useMonitoringList(request);
  const c = launchColumns<MonitoringItem>('monitoring', t, lang);
  const columns: DataColumn<MonitoringItem>[] = [
    c.name,
    c.startTime,
    c.endTime,
    { ...c.state, width: 200 },
    c.duration,
    c.creationTime,
    c.initiator,
    c.errorMessage,
    { id: 'actions', header: '', sortable: false, cell: () => null },
  ];
  return (
    <div className="vorn-monitoring-table" data-testid="monitoring-table">
      <DataTable<MonitoringItem>
        rows={list.data?.items ?? []}
        columns={columns}
        rowKey={(r) => r.id ?? r.name ?? ''}
        pageCount={list.data?.pageCount ?? 1}
        loading={list.isFetching}
        serverSide
        sortable
        onRowDoubleClick={(r) => {
          if (r.id !== undefined) navigate(paths.scenarios.scenario(r.id));
        }}
      />
    </div>
  );
}

export default function ScenarioMonitoring() {
  const { i18n } = useTranslation();
  const lang = langOf(i18n.language);
  return (
    <div className="vorn-monitoring">
      <div className="vorn-monitoring-grid">
        <LaunchStatistics lang={lang} />
        <LaunchDynamics lang={lang} />
        <div className="vorn-monitoring-wide">
          <Summary />
        </div>
      </div>
      <MonitoringTable lang={lang} />
    </div>
  );
}
