// The spaces of an instance: search, the server-paged table, deletion, and the creation panel
// with the typed parameter editor on the creation request.
import { DeleteOutlined } from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Flex, Form, Input } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { DataTable } from '../../../components/common/DataTable';
import { PageHeading } from '../../../components/common/PageHeading';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { hasPermission } from '../../../components/permissions/permissions';
import { useConfirm } from '../../../contexts/confirm';
import { tarantoolPaths } from './paths';
import { useBrokerName, useChange, useCrumbs, useListState } from './common';
import { CustomParametersAccordion } from '../../../components/BrokerScreens/CustomParametersAccordion';
import type { ParamDef } from '../../../components/BrokerScreens/paramEditorLogic';
import { ENGINES, FIELD_TYPES, tarantoolApi, type Space } from './tarantoolApi';
import { fieldDefsValid, isSystemSpace, spaceRequest } from './tarantoolLogic';
import { RowButton } from '../../../components/common/RowButton';

const SPACE_KEYS = ['engine', 'temporary', 'ifNotExists', 'fieldDefs'];
const SPACE_DEFS: Record<string, ParamDef> = {
  engine: { kind: 'choice', options: ENGINES },
  temporary: { kind: 'boolean' },
  ifNotExists: { kind: 'boolean' },
  fieldDefs: {
    kind: 'objectList',
    fields: {
      name: { kind: 'text' },
      type: { kind: 'choice', options: FIELD_TYPES },
      nullable: { kind: 'boolean' },
    },
    firstItem: { label: 'Primary Key', fields: { type: { kind: 'choice', options: ['INTEGER', 'STRING'] } } },
  },
};

function SpaceCreatePanel({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const brokerName = useBrokerName();
  const [name, setName] = useState('');
  const [dto, setDto] = useState<Record<string, unknown>>({});
  const [changed, setChanged] = useState(false);
  const [generation, setGeneration] = useState(0);
  const reset = () => {
    setName('');
    setDto({});
    setChanged(false);
    setGeneration((g) => g + 1);
  };
  const close = () => {
    reset();
    onClose();
  };
  const create = useChange(
    () => tarantoolApi.createSpace(brokerName, name.trim(), spaceRequest(dto)),
    'useTarantoolGetAllSpaces',
    t('tarantoolArea.spaces.created'),
    close,
  );
  const valid = name.trim() !== '' && fieldDefsValid(dto.fieldDefs);
  return (
    <SideDrawer
      open={open}
      size={560}
      title={t('tarantoolArea.spaces.createTitle')}
      closeText={t('tarantoolArea.cancel')}
      okText={t('tarantoolArea.create')}
      okDisabled={!valid || !changed || create.isPending}
      onOk={() => create.mutate(undefined)}
      onClose={close}
    >
      <Form layout="vertical">
        <Form.Item label={t('tarantoolArea.spaces.spaceName')} required>
          <Input
            aria-label={t('tarantoolArea.spaces.spaceName')}
            placeholder={t('tarantoolArea.enterValue')}
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setChanged(true);
            }}
          />
        </Form.Item>
        <CustomParametersAccordion
          key={generation}
          initial={undefined}
          newestFirst
          texts={{
            add: t('tarantoolArea.params.add'),
            addItem: t('tarantoolArea.params.add'),
            remove: t('tarantoolArea.params.remove'),
            choose: t('tarantoolArea.params.chooseValue'),
          }}
          keys={SPACE_KEYS}
          defs={SPACE_DEFS}
          value={dto}
          onChange={(next) => {
            setDto(next);
            setChanged(true);
          }}
        />
      </Form>
    </SideDrawer>
  );
}

export function SpaceList() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const navigate = useNavigate();
  const brokerName = useBrokerName();
  const { page, perPage, search } = useListState();
  const [creating, setCreating] = useState(false);
  const spaces = useQuery({
    queryKey: ['useTarantoolGetAllSpaces', brokerName, page, perPage, search],
    queryFn: () => tarantoolApi.getAllSpaces({ brokerName, search, page, perPage }),
  });
  const remove = useChange(
    (spaceName: string) => tarantoolApi.deleteSpace(brokerName, spaceName),
    'useTarantoolGetAllSpaces',
    t('tarantoolArea.spaces.deleted'),
  );
  const canEdit = hasPermission('canEditTarantoolSpace');
  return (
    <div className="vorn-screen">
      <PageHeading title={t('tarantoolArea.spaces.title')} breadcrumbs={useCrumbs()} />
      <Flex justify="space-between" gap={8} className="vorn-list-toolbar">
        <AddressSearch placeholder={t('tarantoolArea.search')} />
        {canEdit && (
          <Button type="primary" onClick={() => setCreating(true)}>
            {t('tarantoolArea.spaces.add')}
          </Button>
        )}
      </Flex>
      <DataTable<Space>
        serverSide
        rows={spaces.data?.spaces ?? []}
        pageCount={spaces.data?.pageCount ?? 1}
        loading={spaces.isFetching}
        rowKey={(s) => s.name ?? ''}
        onRowClick={(s) => navigate(tarantoolPaths.tuples(brokerName, s.name))}
        columns={[
          { id: 'name', header: t('tarantoolArea.spaces.name') },
          { id: 'tupleCount', header: t('tarantoolArea.spaces.tupleCount') },
          {
            id: 'actions',
            header: '',
            width: '5%',
            cell: (s) =>
              !isSystemSpace(s.name) && canEdit ? (
                <RowButton
                  icon={<DeleteOutlined />}
                  action={t('tarantoolArea.remove')}
                  name={s.name}
                  stop
                  onClick={() =>
                    confirm(t('tarantoolArea.spaces.deleteConfirm', { spaceName: s.name }), () =>
                      remove.mutateAsync(s.name ?? '').catch(() => undefined),
                    )
                  }
                />
              ) : null,
          },
        ]}
      />
      <SpaceCreatePanel open={creating} onClose={() => setCreating(false)} />
    </div>
  );
}
