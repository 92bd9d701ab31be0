// The tuples of a space: search, the server-paged table with expandable rows, deletion through
// the row menu, and the insertion panel with one typed control per field definition.
import { ArrowLeftOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Flex, Form, Input, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useParams, useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { CodeEditor, CodeViewer } from '../../../components/common/CodeEditor/CodeEditor';
import { DataTable } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { RowMenu } from '../../../components/common/RowMenu';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { tarantoolPaths } from './paths';
import { NumberField, useBrokerName, useChange, useCrumbs, YesNoSelect } from './common';
import { tarantoolApi, type FieldDef, type Tuple } from './tarantoolApi';
import {
  fieldControl,
  fieldLabel,
  isSystemSpace,
  jsonFieldText,
  jsonFieldValue,
  tupleDeleteRequest,
  tupleKey,
} from './tarantoolLogic';

function FieldInput({
  def,
  value,
  onChange,
  label,
}: {
  def: FieldDef;
  value: unknown;
  onChange: (v: unknown) => void;
  label: string;
}) {
  switch (fieldControl(def.type)) {
    case 'number':
      return <NumberField label={label} value={value} onChange={onChange} />;
    case 'boolean':
      return <YesNoSelect label={label} value={value} onChange={onChange} />;
    case 'json':
      return (
        <CodeEditor
          language="json"
          height={150}
          resizable
          initialValue={jsonFieldText(value)}
          onChange={(text) => onChange(jsonFieldValue(text, value))}
        />
      );
    default:
      return (
        <Input
          aria-label={label}
          value={typeof value === 'string' ? value : ''}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }
}

function TupleInsertPanel({ open, defs, onClose }: { open: boolean; defs: FieldDef[]; onClose: () => void }) {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const { spaceName = '' } = useParams();
  const blank = () => defs.map(() => null as unknown);
  const [values, setValues] = useState<unknown[]>(blank);
  const [changed, setChanged] = useState(false);
  const [generation, setGeneration] = useState(0);
  const reset = () => {
    setValues(blank());
    setChanged(false);
    setGeneration((g) => g + 1);
  };
  // The form starts afresh each time the panel opens.
  useEffect(() => {
    if (open) reset();
    // the definitions are read when it opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const close = () => {
    reset();
    onClose();
  };
  const insert = useChange(
    () => tarantoolApi.insertTuple(brokerName, spaceName, values),
    'useTarantoolGetTuples',
    t('tarantoolArea.tuples.created'),
    close,
  );
  return (
    <SideDrawer
      open={open}
      size={560}
      title={t('tarantoolArea.tuples.createTitle')}
      closeText={t('tarantoolArea.cancel')}
      okText={t('tarantoolArea.create')}
      okDisabled={!changed || insert.isPending || defs.length === 0}
      onOk={() => insert.mutate(undefined)}
      onClose={close}
    >
      {defs.length === 0 ? (
        <Typography.Text type="secondary">{t('tarantoolArea.tuples.noFields')}</Typography.Text>
      ) : (
        <Form layout="vertical" key={generation}>
          {defs.map((def, i) => {
            const label = fieldLabel(def, i);
            return (
              <Form.Item key={i} label={label}>
                <FieldInput
                  def={def}
                  label={label}
                  value={values[i]}
                  onChange={(v) => {
                    setValues((old) => old.map((x, j) => (j === i ? v : x)));
                    setChanged(true);
                  }}
                />
              </Form.Item>
            );
          })}
        </Form>
      )}
    </SideDrawer>
  );
}

export function TupleList() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const brokerName = useBrokerName();
  const { spaceName = '' } = useParams();
  const [inserting, setInserting] = useState(false);
  const crumbs = useCrumbs([{ title: t('tarantoolArea.spaces.title'), href: tarantoolPaths.spaces(brokerName) }]);
  const [params] = useSearchParams();
  const search = params.get('search') || undefined;
  const page = params.get('page') ? Number(params.get('page')) : undefined;
  const perPage = params.get('perPage') ? Number(params.get('perPage')) : undefined;
  const space = useQuery({
    queryKey: ['useTarantoolGetSpace', brokerName, spaceName],
    queryFn: () => tarantoolApi.getSpace(brokerName, spaceName),
  });
  const tuples = useQuery({
    queryKey: ['useTarantoolGetTuples', brokerName, spaceName, page, perPage, search, params.get('orderBy')],
    queryFn: () => tarantoolApi.getTuples({ brokerName, spaceName, search, page, perPage }),
    placeholderData: (prev) => prev,
  });
  const remove = useChange(
    (body: { index: string; value: Record<string, unknown> }) => tarantoolApi.deleteTuple(brokerName, spaceName, body),
    'useTarantoolGetTuples',
    t('tarantoolArea.tuples.deleted'),
  );
  const system = isSystemSpace(spaceName);
  const defs = space.data?.fieldDefs ?? [];
  const canDelete = !system && hasPermission('canEditTarantoolTuple');
  return (
    <div className="vorn-screen">
      <PageHeading title={`${t('tarantoolArea.tuples.title')} ${spaceName}`} breadcrumbs={crumbs} maxBreadcrumbs={3} />
      <Link to={tarantoolPaths.spaces(brokerName)}>
        <Button type="link" icon={<ArrowLeftOutlined />} style={{ paddingLeft: 0 }}>
          {t('tarantoolArea.back')}
        </Button>
      </Link>
      <Flex justify="space-between" gap={8} className="vorn-list-toolbar">
        <AddressSearch placeholder={t('tarantoolArea.search')} />
        {!system && defs.length > 0 && (
          <Button type="primary" onClick={() => setInserting(true)}>
            {t('tarantoolArea.tuples.add')}
          </Button>
        )}
      </Flex>
      <DataTable<Tuple>
        serverSide
        rows={tuples.data?.tuples ?? []}
        pageCount={tuples.data?.pageCount ?? 1}
        loading={tuples.isLoading}
        rowKey={(r) => JSON.stringify(r.values ?? [])}
        renderExpanded={(r) => (
          <CodeViewer value={JSON.stringify(r.formattedValues ?? {}, null, 2)} language="json" height={250} resizable />
        )}
        columns={[
          {
            id: 'key',
            header: t('tarantoolArea.tuples.key'),
            width: 600,
            cell: (r) => {
              const v = r.values?.[0];
              return typeof v === 'string' ? v : JSON.stringify(v);
            },
          },
          {
            id: 'value',
            header: t('tarantoolArea.tuples.value'),
            width: 600,
            cell: (r) => (
              <Typography.Text ellipsis style={{ maxWidth: 600 }}>
                {JSON.stringify(r.formattedValues ?? {})}
              </Typography.Text>
            ),
          },
          {
            id: 'actions',
            header: '',
            width: 100,
            cell: (r) => (
              <RowMenu
                items={
                  canDelete
                    ? [
                        {
                          key: 'delete',
                          label: t('tarantoolArea.remove'),
                          danger: true,
                          onClick: () => {
                            const key = tupleKey(r);
                            if (!key) return;
                            confirm(
                              t('tarantoolArea.tuples.deleteConfirm', {
                                tuple: typeof r.values?.[0] === 'string' ? r.values[0] : JSON.stringify(r.values?.[0]),
                              }),
                              () => remove.mutateAsync(tupleDeleteRequest(key, space.data)).catch(() => undefined),
                            );
                          },
                        },
                      ]
                    : []
                }
              />
            ),
          },
        ]}
      />
      <TupleInsertPanel open={inserting} defs={defs} onClose={() => setInserting(false)} />
    </div>
  );
}
