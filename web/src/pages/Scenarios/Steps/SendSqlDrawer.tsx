// The SQL step's drawer: the query with a run on the chosen connection and its result, and the
// mapping of the result's columns to scenario variables.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Button, Checkbox, Flex, Input, Table, Tabs, Tooltip } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { runOperation } from '../../../components/BrokerScreens/api';
import { CodeEditor } from '../../../components/common/CodeEditor/CodeEditor';
import { toast } from '../../../lib/toast';
import type { StepNodeData } from '../Designer/stepContract';
import { HelpCode, StepFormDrawer, useDrawerForm } from './stepForms/drawerForm';
import {
  editSql,
  formOf,
  isQuery,
  mappingFromMeta,
  patchOf,
  type MappingRow,
  type SqlForm,
  type SqlResult,
} from './SendSqlLogic';

const RESULT_SIZES = [20, 50, 100];

function SqlHelp() {
  const { t } = useTranslation();
  return (
    <div>
      <p>{t('scenarioSqlStep.help.intro')}</p>
      <p>{t('scenarioSqlStep.help.insert')}</p>
      <HelpCode>{"INSERT INTO orders (id, status) VALUES ('${variable_1}', 'NEW');"}</HelpCode>
      <p>{t('scenarioSqlStep.help.delete')}</p>
      <HelpCode>{"DELETE FROM orders WHERE id = '${variable_1}';"}</HelpCode>
      <p>{t('scenarioSqlStep.help.update')}</p>
      <HelpCode>{"UPDATE orders SET status = 'DONE' WHERE id = '${variable_1}';"}</HelpCode>
    </div>
  );
}

// The page of a run: from the page address, 1 and 20 when it has none.
function usePageQuery(): [number, number, (page: number, perPage: number) => void] {
  const [params, setParams] = useSearchParams();
  const page = Math.max(1, Number(params.get('page')) || 1);
  const perPage = Math.max(1, Number(params.get('perPage')) || 20);
  const set = (p: number, size: number) =>
    setParams(
      (prev) => {
        const next = new URLSearchParams(prev);
        next.set('page', String(p));
        next.set('perPage', String(size));
        return next;
      },
      { replace: true },
    );
  return [page, perPage, set];
}

export function SendSqlDrawer({
  open,
  data,
  credentialId,
  dialect,
  readOnly,
  onSave,
  onClose,
}: {
  open: boolean;
  data: StepNodeData;
  credentialId: number;
  dialect: string;
  readOnly: boolean;
  onSave: (patch: Partial<StepNodeData>) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const stored = formOf(data);
  const { form, setForm, revision, setRevision, reset, changed } = useDrawerForm<SqlForm>(open, stored);
  const [result, setResult] = useState<SqlResult | null>(null);
  const [running, setRunning] = useState(false);
  const [tab, setTab] = useState('script');
  const [page, perPage, setPage] = usePageQuery();
  useEffect(() => {
    if (!open) return;
    setResult(null);
    setTab('script');
  }, [open]);
  const setRows = (bindingRules: MappingRow[]) => setForm((f) => ({ ...f, bindingRules }));

  const run = async (p = page, size = perPage) => {
    setRunning(true);
    try {
      const answer = await runOperation<SqlResult>('executeSqlAndGetResult', {
        page: p,
        perPage: size,
        body: { sql: form.sql.trim(), credentialId },
      });
      // A failed run leaves no earlier result under its error.
      if (answer?.error) {
        setResult(null);
        toast.error(t('scenarioSqlStep.error'), answer.error);
        return;
      }
      toast.success(t('scenarioSqlStep.runDone'));
      setResult(answer ?? {});
      setForm((f) => ({ ...f, bindingRules: mappingFromMeta(answer?.meta) }));
    } catch (e) {
      setResult(null);
      throw e;
    } finally {
      setRunning(false);
    }
  };

  const columns = (result?.meta ?? []).map((m, i) => ({
    key: `${i}`,
    title: m.columnName || t('scenarioSqlStep.unknownColumn'),
    render: (_: unknown, row: Record<string, unknown>) => {
      const v = m.columnName !== undefined ? row[m.columnName] : undefined;
      return v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
    },
  }));
  const rows = (result?.rows ?? []).map((r, i) => ({ ...r, __row: i }));
  const emptyQueryMapping = isQuery(form.sql) && form.bindingRules.length === 0;

  const mapping = (
    <Flex vertical gap={12}>
      <label>
        <div style={{ marginBottom: 4 }}>{t('scenarioSqlStep.resultProperty')}</div>
        <Input
          aria-label={t('scenarioSqlStep.resultProperty')}
          value={form.resultProperty}
          disabled={readOnly}
          onChange={(e) => setForm((f) => ({ ...f, resultProperty: e.target.value }))}
        />
      </label>
      <Table<MappingRow & { __row: number }>
        size="small"
        data-testid="sql-mapping"
        pagination={false}
        rowKey="__row"
        dataSource={form.bindingRules.map((r, i) => ({ ...r, __row: i }))}
        locale={{ emptyText: t('scenarioSqlStep.noRows') }}
        columns={[
          {
            key: 'enabled',
            width: 48,
            render: (_, r) => (
              <Checkbox
                aria-label={`${t('scenarioSqlStep.enabled')} ${r.columnName ?? ''}`}
                checked={r.enabled}
                disabled={readOnly}
                onChange={(e) =>
                  setRows(form.bindingRules.map((x, i) => (i === r.__row ? { ...x, enabled: e.target.checked } : x)))
                }
              />
            ),
          },
          { key: 'columnName', title: t('scenarioSqlStep.columnName'), dataIndex: 'columnName' },
          { key: 'columnType', title: t('scenarioSqlStep.columnType'), dataIndex: 'columnType' },
          {
            key: 'propertyName',
            title: t('scenarioSqlStep.propertyName'),
            render: (_, r) => (
              <Input
                size="small"
                aria-label={`${t('scenarioSqlStep.propertyName')} ${r.columnName ?? ''}`}
                value={r.propertyName}
                disabled={readOnly}
                onChange={(e) =>
                  setRows(form.bindingRules.map((x, i) => (i === r.__row ? { ...x, propertyName: e.target.value } : x)))
                }
              />
            ),
          },
        ]}
      />
    </Flex>
  );

  const script = (
    <Flex vertical gap={12}>
      <CodeEditor
        key={revision}
        initialValue={form.sql}
        language="sql"
        sqlDialect={dialect}
        beautify
        readOnly={readOnly}
        height={400}
        onChange={(sql) => setForm((f) => editSql(f, stored, sql))}
      />
      {result && (
        <Table<Record<string, unknown>>
          size="small"
          data-testid="sql-result"
          rowKey="__row"
          scroll={{ x: true }}
          columns={columns}
          dataSource={rows}
          locale={{ emptyText: t('scenarioSqlStep.noRows') }}
          pagination={{
            current: page,
            pageSize: perPage,
            pageSizeOptions: RESULT_SIZES,
            showSizeChanger: true,
            total: result.totalRows ?? Math.max(rows.length, (result.pageCount ?? 1) * perPage),
            onChange: (p, size) => {
              const next = size !== perPage ? 1 : p;
              setPage(next, size);
              if (isQuery(form.sql)) void run(next, size);
            },
          }}
        />
      )}
    </Flex>
  );

  return (
    <StepFormDrawer
      open={open}
      width="60%"
      title={t('scenarioSqlStep.drawerTitle')}
      help={<SqlHelp />}
      readOnly={readOnly}
      changed={changed}
      onReset={reset}
      onSave={() => onSave(patchOf(form))}
      onClose={onClose}
    >
      <Tabs
        activeKey={tab}
        onChange={setTab}
        tabBarExtraContent={
          readOnly ? undefined : tab === 'script' ? (
            <Flex gap={8}>
              <Button
                onClick={() => {
                  setForm((f) => editSql(f, stored, ''));
                  setResult(null);
                  setRevision((r) => r + 1);
                }}
              >
                {t('scenarioSqlStep.clear')}
              </Button>
              <Button type="primary" loading={running} disabled={!form.sql.trim()} onClick={() => void run()}>
                {t('scenarioSqlStep.run')}
              </Button>
            </Flex>
          ) : (
            <Button onClick={() => setRows([])}>
              {`${t('scenarioSqlStep.clear')} ${t('scenarioSqlStep.tabs.mapping').toLowerCase()}`}
            </Button>
          )
        }
        items={[
          { key: 'script', label: t('scenarioSqlStep.tabs.script'), children: script },
          {
            key: 'mapping',
            label: (
              <Flex gap={6} align="center">
                {t('scenarioSqlStep.tabs.mapping')}
                {emptyQueryMapping && (
                  <Tooltip title={t('scenarioSqlStep.emptyMapping')}>
                    <InfoCircleOutlined aria-label={t('scenarioSqlStep.emptyMapping')} />
                  </Tooltip>
                )}
              </Flex>
            ),
            children: mapping,
          },
        ]}
      />
    </StepFormDrawer>
  );
}
