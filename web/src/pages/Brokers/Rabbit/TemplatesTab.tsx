// The templates tab of a queue, shared by the RabbitMQ and Artemis areas: the template sidebar,
// the selected template's name and message fields, "Использовать шаблон", "Поделиться шаблоном",
// "Отмена" and "Сохранить изменения", and the unsaved-changes prompt.
import { EditOutlined, GlobalOutlined, SlidersOutlined } from '@ant-design/icons';
import { Button, Empty, Flex, Input, Spin, Tooltip, Typography } from 'antd';
import { GlobalParamsDrawer } from '../../../components/Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../../../components/Params/UserParamsDrawer';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CopyTemplateDrawer } from '../../../components/Templates/TemplateDrawers';
import { ShareTemplateModal, TemplatesList } from '../../../components/Templates/TemplatesList';
import { useConfirm } from '../../../contexts/confirm';
import { endpoints } from '../../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../../lib/api/queryClient';
import { useFeature } from '../../../lib/features';
import { usePrompt } from '../../../lib/hooks/usePrompt';
import { toast } from '../../../lib/toast';
import type { LocalParameter } from '../../../redux/store';

const TEMPLATE_QUERIES = ['getTemplateHeaders', 'getAllTemplateHeaders'];

export interface TemplateFields<V> {
  fromTemplate: (body: Record<string, unknown>) => V;
  errors: (v: V, name: string) => string[];
  toTemplate: (v: V, params: LocalParameter[]) => Record<string, unknown>;
  // The values with renamed placeholders.
  rename?: (v: V, renames: [string, string][]) => V;
  render: (p: {
    values: V;
    onChange: (v: V) => void;
    revision: number;
    params: LocalParameter[];
    onParams: (p: LocalParameter[]) => void;
  }) => ReactNode;
}

export function TemplatesTab<V>({
  brokerType,
  brokerName,
  queueName,
  parent,
  fields,
  onUse,
}: {
  brokerType: string;
  brokerName: string;
  queueName: string;
  parent?: string;
  fields: TemplateFields<V>;
  onUse: (template: Record<string, unknown>) => void;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const sharing = useFeature('broker.shareTemplate');
  const [showInternal, setShowInternal] = useState(false);
  const [selectedId, setSelectedId] = useState<number>();
  const [copiedId, setCopiedId] = useState<number>();
  const [sharedId, setSharedId] = useState<number>();
  const headers = useEndpointQuery(
    'getTemplateHeaders',
    [{ brokerName, queueName, brokerType, queueParent: parent, showInternal }],
    { placeholderData: (prev) => prev },
  );
  const template = useEndpointQuery('getTemplate', [selectedId ?? 0], { enabled: selectedId !== undefined });
  const [name, setName] = useState('');
  const [values, setValues] = useState<V>();
  const [params, setParams] = useState<LocalParameter[]>([]);
  const [saved, setSaved] = useState<string>('');
  const [revision, setRevision] = useState(0);
  const [editingName, setEditingName] = useState(false);
  const [localOpen, setLocalOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const load = () => {
    if (!template.data) return;
    const body = (template.data.template ?? {}) as Record<string, unknown>;
    const v = fields.fromTemplate(body);
    const p = Array.isArray(body.paramsV1) ? (body.paramsV1 as LocalParameter[]) : [];
    setName(template.data.name ?? '');
    setValues(v);
    setParams(p);
    setSaved(JSON.stringify([template.data.name ?? '', v, p]));
    setRevision((r) => r + 1);
  };
  // loaded whenever the stored template arrives
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(load, [template.data]);
  const changed = values !== undefined && JSON.stringify([name, values, params]) !== saved;
  usePrompt(t('queueScreens.unsaved'), changed);

  const add = useApiMutation(
    (templateName: string) => endpoints.addTemplate({ brokerName, queueName, brokerType, templateName, parent }),
    TEMPLATE_QUERIES,
    { onSuccess: (h) => h.id !== undefined && setSelectedId(h.id) },
  );
  const update = useApiMutation(
    (body: { name: string; template: Record<string, unknown> }) =>
      endpoints.updateTemplate(selectedId!, {
        name: body.name,
        queue: { name: queueName, brokerName, brokerType, type: 'QUEUE', ...(parent ? { parent } : {}) },
        template: body.template,
      }),
    [...TEMPLATE_QUERIES, 'getTemplate'],
    { onSuccess: () => toast.success(t('templatesArea.updated')) },
  );
  const remove = useApiMutation((id: number) => endpoints.deleteTemplate(id), [...TEMPLATE_QUERIES, 'getTemplate'], {
    onSuccess: (_d, id) => {
      toast.success(t('templatesArea.deleted'));
      if (id === selectedId) {
        setSelectedId(undefined);
        setValues(undefined);
      }
    },
  });
  const save = () => {
    if (values === undefined) return;
    const errors = fields.errors(values, name);
    if (errors.length > 0) {
      toast.error('Validation Error', errors.join('\n'));
      return;
    }
    update.mutate({ name: name.trim(), template: fields.toTemplate(values, params) });
  };
  const select = (id: number) => {
    if (id === selectedId) return;
    if (changed) confirm(t('queueScreens.unsaved'), () => setSelectedId(id));
    else setSelectedId(id);
  };
  return (
    <Flex gap={16} align="stretch" className="vorn-templates">
      <TemplatesList
        headers={headers.data ?? []}
        loading={headers.isFetching}
        selectedId={selectedId}
        showInternal={showInternal}
        onShowInternal={setShowInternal}
        onSelect={select}
        onAdd={(n) => add.mutate(n)}
        onDelete={(id) => confirm(t('templatesArea.deleteConfirm'), () => remove.mutateAsync(id))}
        onCopy={setCopiedId}
      />
      <div style={{ flex: 1, minWidth: 0 }} data-testid="template-form">
        {selectedId !== undefined && template.isLoading ? (
          <Spin />
        ) : values === undefined ? (
          <Empty description={t('queueScreens.chooseTemplate')} />
        ) : (
          <Flex vertical gap={12}>
            <Flex align="center" gap={8}>
              {editingName ? (
                <Input
                  autoFocus
                  aria-label={t('templatesArea.namePlaceholder')}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  onBlur={() => setEditingName(false)}
                  onPressEnter={() => setEditingName(false)}
                  style={{ maxWidth: 360 }}
                />
              ) : (
                <Typography.Title
                  level={5}
                  style={{ margin: 0, cursor: 'pointer' }}
                  onClick={() => setEditingName(true)}
                >
                  {name} <EditOutlined />
                </Typography.Title>
              )}
              <span style={{ flex: 1 }} />
              <Tooltip title={t('templateParams.drawer.local')}>
                <Button
                  icon={<SlidersOutlined />}
                  aria-label={t('templateParams.drawer.local')}
                  onClick={() => setLocalOpen(true)}
                />
              </Tooltip>
              <Tooltip title={t('templateParams.drawer.global')}>
                <Button
                  icon={<GlobalOutlined />}
                  aria-label={t('templateParams.drawer.global')}
                  onClick={() => setGlobalOpen(true)}
                />
              </Tooltip>
            </Flex>
            {fields.render({ values, onChange: setValues, revision, params, onParams: setParams })}
            <Flex gap={8} justify="flex-end" wrap>
              <Button onClick={() => onUse(fields.toTemplate(values, params))}>{t('queueScreens.useTemplate')}</Button>
              {sharing && <Button onClick={() => setSharedId(selectedId)}>{t('queueScreens.shareTemplate')}</Button>}
              <Button disabled={!changed} onClick={load}>
                {t('action.cancel')}
              </Button>
              <Button type="primary" disabled={!changed || update.isPending} onClick={save}>
                {t('queueScreens.saveChanges')}
              </Button>
            </Flex>
          </Flex>
        )}
      </div>
      <CopyTemplateDrawer
        open={copiedId !== undefined}
        templateId={copiedId}
        kind={brokerType as 'RABBITMQ' | 'ARTEMIS'}
        initial={
          parent ? { broker: brokerName, address: parent, queue: queueName } : { broker: brokerName, queue: queueName }
        }
        onClose={() => setCopiedId(undefined)}
      />
      <ShareTemplateModal templateId={sharedId} onClose={() => setSharedId(undefined)} />
      <UserParamsDrawer
        open={localOpen}
        list={params}
        onClose={() => setLocalOpen(false)}
        onSave={(list, renames) => {
          setParams(list);
          if (values !== undefined && fields.rename) setValues(fields.rename(values, renames));
          setRevision((r) => r + 1);
        }}
      />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
    </Flex>
  );
}
