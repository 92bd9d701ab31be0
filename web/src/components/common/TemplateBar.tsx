// The template bar of the message-sending forms: store the form's message as a new template, or
// load one of the target's templates into the form.
import { DownOutlined } from '@ant-design/icons';
import { Button, Dropdown, Input, List, Modal, Space } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useConfirm } from '../../contexts/confirm';
import { endpoints, type TemplateRecord } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import { paramsSlice, useAppDispatch, type LocalParameter } from '../../redux/store';

export interface TemplateTarget {
  brokerType: string;
  brokerName: string;
  queueName: string;
  parent?: string;
  internal?: boolean;
}

// Header and property texts are stored as objects when they parse.
export function templateBody(message: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...message };
  for (const key of ['headers', 'properties']) {
    const v = out[key];
    if (typeof v === 'string') {
      try {
        out[key] = JSON.parse(v);
      } catch {
        // kept as written
      }
    }
  }
  return out;
}

export function TemplateBar({
  target,
  currentMessage,
  dirty,
  onSelect,
  onLoading,
}: {
  target: TemplateTarget;
  currentMessage: () => Record<string, unknown>;
  dirty: boolean;
  onSelect: (template: TemplateRecord) => void;
  // Told when a chosen template starts and ends loading.
  onLoading?: (loading: boolean) => void;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const dispatch = useAppDispatch();
  const [creating, setCreating] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const [name, setName] = useState('');
  const [search, setSearch] = useState('');
  const headers = useEndpointQuery('getTemplateHeaders', [
    {
      brokerName: target.brokerName,
      queueName: target.queueName,
      brokerType: target.brokerType,
      queueParent: target.parent,
      showInternal: target.internal,
    },
  ]);
  const create = useApiMutation(
    (templateName: string) =>
      endpoints.addTemplate({
        ...target,
        templateName,
        body: templateBody(currentMessage()),
      }),
    ['getTemplateHeaders', 'getAllTemplateHeaders', 'getAllTemplatedQueues'],
    { onSuccess: () => toast.success(t('topics.templates.created')) },
  );
  const list = (headers.data ?? []).filter((h) => (h.name ?? '').toLowerCase().includes(search.toLowerCase()));

  const load = async (id: number) => {
    onLoading?.(true);
    let template: TemplateRecord;
    try {
      template = await endpoints.getTemplate(id);
    } finally {
      onLoading?.(false);
    }
    const params = (template.template as { params?: LocalParameter[] } | undefined)?.params;
    dispatch(paramsSlice.actions.setParams({ group: 'template', params: Array.isArray(params) ? params : [] }));
    onSelect(template);
    setChoosing(false);
  };

  return (
    <>
      <Dropdown
        trigger={['click']}
        menu={{
          items: [
            { key: 'create', label: t('topics.templates.createNew') },
            { key: 'select', label: t('topics.templates.selectCreated'), disabled: (headers.data ?? []).length === 0 },
          ],
          onClick: ({ key }) => (key === 'create' ? setCreating(true) : setChoosing(true)),
        }}
      >
        <Button>
          <Space>
            {t('topics.templates.title')}
            <DownOutlined />
          </Space>
        </Button>
      </Dropdown>
      <Modal
        open={creating}
        title={t('topics.templates.createNew')}
        okButtonProps={{ disabled: name.trim() === '', loading: create.isPending }}
        onOk={async () => {
          await create.mutateAsync(name.trim());
          setCreating(false);
          setName('');
        }}
        onCancel={() => setCreating(false)}
      >
        <Input placeholder={t('topics.templates.name')} value={name} onChange={(e) => setName(e.target.value)} />
      </Modal>
      <Modal
        open={choosing}
        title={t('topics.templates.selectCreated')}
        footer={null}
        onCancel={() => setChoosing(false)}
      >
        <Input.Search
          placeholder={t('topics.templates.searchPlaceholder')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <List
          dataSource={list}
          renderItem={(h) => (
            <List.Item
              style={{ cursor: 'pointer' }}
              onClick={() => {
                if (h.id === undefined) return;
                const id = h.id;
                if (dirty) confirm(t('topics.templates.unsavedConfirm'), () => load(id));
                else void load(id);
              }}
            >
              {h.name}
            </List.Item>
          )}
        />
      </Modal>
    </>
  );
}
