// The run history of one scenario: its launches with a filter by date, state and initiator, the
// filter, the page and the sort kept in the address.
import { DownOutlined, UpOutlined } from '@ant-design/icons';
import { Button, Col, DatePicker, Flex, Form, Row, Select } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useParams, useSearchParams } from 'react-router';
import { DataTable, type DataColumn } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { withDefaults } from '../../../components/History/historyQuery';
import { paths } from '../../../routes/paths';
import { launchColumns } from '../Monitoring/launchColumns';
import { HISTORY_STATES, INITIATORS, langOf } from '../Monitoring/launchTexts';
import { useRunHistory, type HistoryItem } from '../Monitoring/monitoringApi';
import {
  clearRunFilter,
  DATE_SEARCH_TYPES,
  FILTER_KEYS,
  HISTORY_DEFAULTS,
  readRunFilter,
  runFilterErrors,
  runHistoryRequest,
  writeRunFilter,
  type FilterError,
  type RunFilter,
} from './historyLogic';
import './history.css';

const PICKER_FORMAT = 'DD.MM.YYYY HH:mm:ss';

interface FormValues {
  dateSearchType?: string | null;
  startTime?: Dayjs | null;
  endTime?: Dayjs | null;
  state?: string | null;
  initiator?: string | null;
}

const toValues = (f: RunFilter): FormValues => ({
  dateSearchType: f.dateSearchType ?? undefined,
  startTime: f.startTime ? dayjs(f.startTime) : null,
  endTime: f.endTime ? dayjs(f.endTime) : null,
  state: f.state ?? undefined,
  initiator: f.initiator ?? undefined,
});

const toFilter = (v: FormValues): RunFilter => ({
  dateSearchType: v.dateSearchType ?? null,
  startTime: v.startTime?.toDate() ?? null,
  endTime: v.endTime?.toDate() ?? null,
  state: v.state ?? null,
  initiator: v.initiator ?? null,
});

const ERROR_KEYS: Record<FilterError, string> = {
  required: 'validation:requiredField',
  startAfterEnd: 'history.fromAfterTo',
  endBeforeStart: 'history.toBeforeFrom',
};

function RunFilterForm({
  applied,
  onApply,
  onClear,
}: {
  applied: RunFilter;
  onApply: (f: RunFilter) => void;
  onClear: () => void;
}) {
  const { t } = useTranslation();
  const [form] = Form.useForm<FormValues>();
  const [tried, setTried] = useState(false);
  const initial = useMemo(() => toValues(applied), [applied]);
  useEffect(() => form.setFieldsValue(initial), [form, initial]);
  const watched = Form.useWatch([], form) as FormValues | undefined;
  const errors = runFilterErrors(toFilter(watched ?? {}));
  // A missing date of the type PERIOD is told once the user confirms; a wrong order at once.
  const shown = (name: 'startTime' | 'endTime') => {
    const e = errors[name];
    return e && (e !== 'required' || tried) ? t(ERROR_KEYS[e]) : undefined;
  };
  const submit = () => {
    const f = toFilter(form.getFieldsValue());
    setTried(true);
    if (Object.keys(runFilterErrors(f)).length > 0) return;
    setTried(false);
    onApply(f);
  };
  const clear = () => {
    form.setFieldsValue({
      dateSearchType: undefined,
      startTime: null,
      endTime: null,
      state: undefined,
      initiator: undefined,
    });
    setTried(false);
    onClear();
  };
  // A select of the form in its column: its values shown by their texts under `texts`.
  const select = (name: keyof FormValues, labelKey: string, values: readonly string[], texts: string) => {
    const label = t(labelKey);
    return (
      <Col span={8}>
        <Form.Item name={name} label={label}>
          <Select
            allowClear
            aria-label={label}
            placeholder={t('scenarioMonitoring.history.selectValue')}
            options={values.map((v) => ({ value: v, label: t(`${texts}.${v}`) }))}
          />
        </Form.Item>
      </Col>
    );
  };
  return (
    <Form
      form={form}
      layout="vertical"
      initialValues={initial}
      className="vorn-run-history-filter"
      aria-label={t('scenarioMonitoring.history.filter')}
    >
      <Row gutter={12}>
        {select(
          'dateSearchType',
          'scenarioMonitoring.history.date',
          DATE_SEARCH_TYPES,
          'scenarioMonitoring.history.dateTypes',
        )}
        {(['startTime', 'endTime'] as const).map((name) => {
          const label = t(name === 'startTime' ? 'scenarioMonitoring.history.from' : 'scenarioMonitoring.history.to');
          const help = shown(name);
          return (
            <Col span={8} key={name}>
              <Form.Item name={name} label={label} validateStatus={help ? 'error' : undefined} help={help}>
                <DatePicker showTime format={PICKER_FORMAT} aria-label={label} style={{ width: '100%' }} />
              </Form.Item>
            </Col>
          );
        })}
      </Row>
      <Row gutter={12}>
        {select('state', 'scenarioMonitoring.history.state', HISTORY_STATES, 'scenarioMonitoring.historyStates')}
        {select('initiator', 'scenarioMonitoring.history.initiator', INITIATORS, 'scenarioMonitoring.initiators')}
        <Col span={8}>
          <Form.Item label=" ">
            <Flex gap={8}>
              <Button type="primary" onClick={submit}>
                {t('scenarioMonitoring.history.confirm')}
              </Button>
              <Button onClick={clear}>{t('scenarioMonitoring.history.clear')}</Button>
            </Flex>
          </Form.Item>
        </Col>
      </Row>
    </Form>
  );
}

export default function ScenarioRunHistory() {
  const { t, i18n } = useTranslation();
  const lang = langOf(i18n.language);
  const { scenarioId = '' } = useParams();
  const location = useLocation();
  const handed = location.state as { scenarioName?: string; name?: string } | null;
  // The name the list handed over stays while the address query changes under the table.
  const handedName = handed?.scenarioName ?? handed?.name;
  const [remembered, setRemembered] = useState(handedName);
  useEffect(() => {
    if (handedName) setRemembered(handedName);
  }, [handedName]);
  const scenarioName = handedName ?? remembered ?? scenarioId;
  const [params, setParams] = useSearchParams();
  const queryText = params.toString();
  const [open, setOpen] = useState(() => FILTER_KEYS.some((k) => params.has(k)));

  // The page size and page are written when missing, in place of the entry and keeping its state.
  useEffect(() => {
    const next = withDefaults(new URLSearchParams(queryText), HISTORY_DEFAULTS);
    if (next) setParams(next, { replace: true, state: location.state });
  }, [queryText, setParams, location.state]);

  const request = useMemo(() => runHistoryRequest(new URLSearchParams(queryText), scenarioId), [queryText, scenarioId]);
  const applied = useMemo(() => readRunFilter(new URLSearchParams(queryText)), [queryText]);
  const list = useRunHistory(request);
  const keepState = { state: location.state };

  const c = launchColumns<HistoryItem>('history', t, lang);
  const columns: DataColumn<HistoryItem>[] = [
    { ...c.startTime, width: 200 },
    { ...c.endTime, width: 200 },
    c.state,
    c.duration,
    c.initiator,
    c.errorMessage,
  ];

  return (
    <div className="vorn-run-history">
      <PageHeading
        breadcrumbs={[{ title: <Link to={paths.scenarios.list()}>{t('scenarioMonitoring.history.breadcrumb')}</Link> }]}
        title={
          <>
            {t('scenarioMonitoring.history.title')}
            <Link
              to={paths.scenarios.scenario(scenarioId)}
              className="vorn-run-history-name"
              data-testid="history-scenario-link"
            >
              {scenarioName}
            </Link>
          </>
        }
      />
      <Button
        type="link"
        className="vorn-run-history-toggle"
        onClick={() => setOpen((o) => !o)}
        aria-expanded={open}
        icon={open ? <UpOutlined /> : <DownOutlined />}
        iconPlacement="end"
      >
        {t('scenarioMonitoring.history.filter')}
      </Button>
      {open && (
        <RunFilterForm
          applied={applied}
          onApply={(f) => setParams(writeRunFilter(params, f), keepState)}
          onClear={() => setParams(clearRunFilter(params), keepState)}
        />
      )}
      <div data-testid="history-table">
        <DataTable<HistoryItem>
          rows={list.data?.items ?? []}
          columns={columns}
          rowKey={(r) => r.id ?? ''}
          pageCount={list.data?.pageCount ?? 1}
          loading={list.isFetching}
          serverSide
          sortable
        />
      </div>
    </div>
  );
}
