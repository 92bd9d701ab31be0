// The versions of one scenario: number (the actual one marked), name, creation date and a menu
// with "Удалить". A click on a row opens the designer on that version.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { DataTable, type DataColumn } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { RowMenu } from '../../../components/common/RowMenu';
import { readTableQuery } from '../../../components/common/tableState';
import { useConfirm } from '../../../contexts/confirm';
import { call, op } from '../../../lib/api/clients';
import { runOperation } from '../../../lib/api/operation';
import { toast } from '../../../lib/toast';
import { formatDateTime } from '../../../lib/utils/format';
import { paths } from '../../../routes/paths';
import { reported, VERSIONS_KEY } from '../List/scenarioApi';
import '../List/scenarioList.css';

export interface ScenarioVersion {
  id: number;
  name?: string;
  createDttm?: string;
  actualVersion?: boolean;
}

interface VersionsPage {
  name?: string;
  pageCount?: number;
  versions?: ScenarioVersion[];
}

export const VERSIONS_PAGE_SIZE = 20;

// The designer reads the version to show from the navigation state under this name.
export const VERSION_STATE = 'versionId';

// The backend offers no deletion of a version: the call is made as described and ends in its answer.
const deleteVersionOp = op('deleteVersion', 'DELETE', '/core/scenarios/versions/{scenarioId}/{versionId}', {
  response: 'text',
});

export function ScenarioVersions() {
  const { t } = useTranslation();
  const { scenarioId = '' } = useParams();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const confirm = useConfirm();
  const client = useQueryClient();
  const { page, perPage } = readTableQuery(params, VERSIONS_PAGE_SIZE);
  const id = Number(scenarioId);
  const versions = useQuery({
    queryKey: [VERSIONS_KEY, id, page, perPage],
    queryFn: () => runOperation<VersionsPage>('getScenarioVersions', { scenarioId: id, page, perPage }),
    enabled: Number.isFinite(id),
  });
  const remove = useMutation({
    mutationFn: (v: ScenarioVersion) => call<unknown>(deleteVersionOp, { scenarioId: id, versionId: v.id }),
    onSuccess: async () => {
      toast.success(t('scenarioList.versions.deleted'));
      await client.invalidateQueries({ queryKey: [VERSIONS_KEY, id] });
    },
  });
  const name = versions.data?.name ?? '';

  const columns: DataColumn<ScenarioVersion>[] = [
    {
      id: 'id',
      header: t('scenarioList.versions.number'),
      cell: (v) =>
        v.actualVersion ? (
          <Typography.Text strong>
            <span className="vorn-version-dot" aria-label={t('scenarioList.versions.actual')} />
            {v.id}
          </Typography.Text>
        ) : (
          String(v.id)
        ),
    },
    { id: 'name', header: t('scenarioList.versions.name') },
    { id: 'createDttm', header: t('scenarioList.versions.created'), cell: (v) => formatDateTime(v.createDttm) },
    {
      id: 'actions',
      header: '',
      width: 48,
      cell: (v) => (
        <RowMenu
          label={t('scenarioList.list.menu')}
          items={[
            {
              key: 'remove',
              label: t('scenarioList.versions.remove'),
              danger: true,
              onClick: () =>
                confirm(t('scenarioList.versions.confirmDelete', { version: v.id }), () =>
                  remove.mutateAsync(v).catch(reported),
                ),
            },
          ]}
        />
      ),
    },
  ];

  return (
    <>
      <PageHeading
        breadcrumbs={[{ title: <Link to={paths.scenarios.list()}>{t('scenarioList.versions.breadcrumb')}</Link> }]}
        title={
          <span>
            {t('scenarioList.versions.title')} <Link to={paths.scenarios.scenario(scenarioId)}>{name}</Link>
          </span>
        }
      />
      <div className="vorn-scenario-versions">
        <DataTable<ScenarioVersion>
          rows={versions.data?.versions ?? []}
          columns={columns}
          rowKey={(v) => v.id}
          serverSide
          pageCount={versions.data?.pageCount ?? 1}
          loading={versions.isLoading}
          emptyText={t('scenarioList.versions.empty')}
          onRowClick={(v) => navigate(paths.scenarios.scenario(scenarioId), { state: { [VERSION_STATE]: v.id } })}
        />
      </div>
    </>
  );
}

export default ScenarioVersions;
