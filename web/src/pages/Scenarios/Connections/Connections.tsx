// The database connections that SQL steps use: a search, "Добавить соединение", a grid of cards
// (three per row) with their menu, and the pager.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Button, Empty, Flex, Form, Input, Spin, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { AddressSearch } from '../../../components/common/AddressSearch';
import { Pager } from '../../../components/common/Pager';
import { RowMenu } from '../../../components/common/RowMenu';
import { runOperation } from '../../../lib/api/operation';
import { toast } from '../../../lib/toast';
import { FormModal, NameField, textRules } from '../List/FormModal';
import { DEFAULT_LIST_PAGE_SIZE, LIST_PAGE_SIZES, withListDefaults } from '../List/listLogic';
import { connectionRecord, type ConnectionForm } from './connectionLogic';
import '../List/scenarioList.css';

export interface Connection {
  id: number;
  name: string;
  isShared?: boolean;
  properties?: { url?: string; login?: string };
}

interface VerifiedConnection extends Connection {
  properties?: Connection['properties'] & { lastStatus?: string; lastErrorText?: string };
}

interface ConnectionPage {
  items?: Connection[];
  pageCount?: number;
}

export const CONNECTIONS_KEY = 'getAllDbCredentials';

function ConnectionDialog({ open, editing, onClose }: { open: boolean; editing?: Connection; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  // A saved connection is verified at once; a failed check names the database's reason (the
  // connection stays stored, as a broker that fails verification does).
  const save = useMutation({
    mutationFn: async (v: ConnectionForm) => {
      const saved = await (editing
        ? runOperation<Connection>('updateDbCredentials', { credentialsId: editing.id, body: connectionRecord(v, true) })
        : runOperation<Connection>('createDbCredentials', { body: connectionRecord(v, false) }));
      const id = saved?.id ?? editing?.id;
      return id === undefined ? undefined : runOperation<VerifiedConnection>('verifyDbCredentials', { credentialsId: id });
    },
    onSuccess: async (verified) => {
      const status = verified?.properties?.lastStatus;
      if (status === 'VALID') {
        toast.success(t(editing ? 'scenarioList.connections.changed' : 'scenarioList.connections.added'));
      } else {
        toast.error(
          t('scenarioList.connections.notVerified'),
          verified?.properties?.lastErrorText || t('scenarioList.connections.notVerifiedNoReason'),
        );
      }
      onClose();
      await client.invalidateQueries({ queryKey: [CONNECTIONS_KEY] });
    },
    // A failed change resets the form and closes the dialog; a failed add keeps it open.
    onError: () => {
      if (editing) onClose();
    },
  });
  return (
    <FormModal<ConnectionForm>
      open={open}
      title={t(editing ? 'scenarioList.connections.editTitle' : 'scenarioList.connections.addTitle')}
      initial={
        editing
          ? { name: editing.name, url: editing.properties?.url ?? '', login: editing.properties?.login ?? '' }
          : undefined
      }
      submitText={editing ? t('scenarioList.save') : t('scenarioList.add')}
      busy={save.isPending}
      onSubmit={(v) => save.mutate(v)}
      onClose={onClose}
    >
      <NameField />
      <Form.Item name="url" label={t('scenarioList.connections.url')} rules={textRules(t, true)}>
        <Input
          aria-label={t('scenarioList.connections.url')}
          placeholder={t('scenarioList.connections.urlPlaceholder')}
        />
      </Form.Item>
      <Form.Item name="login" label={t('scenarioList.connections.login')}>
        <Input aria-label={t('scenarioList.connections.login')} autoComplete="off" />
      </Form.Item>
      <Form.Item name="password" label={t('scenarioList.connections.password')}>
        <Input.Password aria-label={t('scenarioList.connections.password')} autoComplete="new-password" />
      </Form.Item>
    </FormModal>
  );
}

export function Connections() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [params, setParams] = useSearchParams();
  const [dialog, setDialog] = useState<{ editing?: Connection } | null>(null);
  const page = params.get('page');
  const perPage = params.get('perPage');
  const search = params.get('search') ?? '';

  useEffect(() => {
    if (!page || !perPage) setParams((p) => withListDefaults(p, false), { replace: true });
  }, [page, perPage, setParams]);

  const ready = Boolean(page && perPage);
  const list = useQuery({
    queryKey: [CONNECTIONS_KEY, search, page, perPage],
    queryFn: () =>
      runOperation<ConnectionPage>('getAllDbCredentials', {
        search: search || undefined,
        page: Number(page),
        perPage: Number(perPage),
      }),
    enabled: ready,
  });
  const remove = useMutation({
    mutationFn: (c: Connection) => runOperation('deleteDbCredentials', { credentialsId: c.id }),
    onSuccess: async () => {
      toast.success(t('scenarioList.connections.deleted'));
      await client.invalidateQueries({ queryKey: [CONNECTIONS_KEY] });
    },
  });
  const items = list.data?.items ?? [];

  return (
    <div>
      <Flex className="vorn-list-toolbar" justify="space-between" align="center" gap={12} wrap>
        <AddressSearch settle={400} placeholder={t('scenarioList.search')} />
        <Button type="primary" onClick={() => setDialog({})}>
          {t('scenarioList.connections.add')}
        </Button>
      </Flex>
      {list.isLoading ? (
        <Flex justify="center" style={{ padding: 32 }}>
          <Spin />
        </Flex>
      ) : items.length === 0 ? (
        <Empty description={t('scenarioList.noData')} />
      ) : (
        <div className="vorn-connection-cards" role="list">
          {items.map((c) => (
            <div className="vorn-connection-card" role="listitem" key={c.id} aria-label={c.name}>
              <Typography.Text strong ellipsis={{ tooltip: c.name }}>
                {c.name}
              </Typography.Text>
              <RowMenu
                label={t('scenarioList.list.menu')}
                items={[
                  { key: 'edit', label: t('scenarioList.connections.edit'), onClick: () => setDialog({ editing: c }) },
                  {
                    key: 'remove',
                    label: t('scenarioList.connections.remove'),
                    danger: true,
                    onClick: () => remove.mutate(c),
                  },
                ]}
              />
            </div>
          ))}
        </div>
      )}
      <Pager pageCount={list.data?.pageCount ?? 1} defaultPageSize={DEFAULT_LIST_PAGE_SIZE} sizes={LIST_PAGE_SIZES} />
      <ConnectionDialog open={dialog !== null} editing={dialog?.editing} onClose={() => setDialog(null)} />
    </div>
  );
}

export default Connections;
