// The templates tab of a Kafka topic (the topic page holds the heading), built from the template blocks: the sidebar, the name
// editor, the editor section of the message value with its placeholders, and the local
// parameter drawer.
import { EditOutlined, NodeIndexOutlined, SlidersOutlined } from '@ant-design/icons';
import { Button, Collapse, Empty, Flex, Input, Tooltip, Typography } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { CodeEditor } from '../../../components/common/CodeEditor/CodeEditor';
import {
  insertAt,
  nextParamKey,
  parseParams,
  placeholderOf,
  renamePlaceholders,
} from '../../../components/Params/paramLogic';
import { UserParamsDrawer } from '../../../components/Params/UserParamsDrawer';
import { CopyTemplateDrawer } from '../../../components/Templates/TemplateDrawers';
import { TemplatesList } from '../../../components/Templates/TemplatesList';
import { templateParams } from '../../../components/Templates/templateLogic';
import { useConfirm } from '../../../contexts/confirm';
import { endpoints } from '../../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../../lib/api/queryClient';
import { toast } from '../../../lib/toast';
import type { LocalParameter } from '../../../redux/store';

interface Form {
  name: string;
  value: string;
  params: LocalParameter[];
}

const TEMPLATE_QUERIES = ['getTemplateHeaders', 'getAllTemplateHeaders'];

export default function TopicTemplates() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const { clusterName = '', topicName = '' } = useParams();
  const [params] = useSearchParams();
  const [showInternal, setShowInternal] = useState(false);
  const initial = Number(params.get('templateId'));
  const [selectedId, setSelectedId] = useState<number | undefined>(initial > 0 ? initial : undefined);
  const headers = useEndpointQuery(
    'getTemplateHeaders',
    [{ brokerName: clusterName, queueName: topicName, brokerType: 'KAFKA', showInternal }],
    { enabled: !!clusterName && !!topicName, placeholderData: (prev) => prev },
  );
  const template = useEndpointQuery('getTemplate', [selectedId ?? 0], { enabled: selectedId !== undefined });
  const [form, setForm] = useState<Form | null>(null);
  // The editor holds the text while the user types (a value fed back on every keystroke would
  // lag behind it on a busy machine); a change made here, not typed, gives it a new revision.
  const [revision, setRevision] = useState(0);
  const [saved, setSaved] = useState<Form | null>(null);
  const [editingName, setEditingName] = useState(false);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [copiedId, setCopiedId] = useState<number | undefined>();
  const cursor = useRef<[number, number]>([1, 1]);

  const body = useMemo(() => (template.data?.template ?? {}) as Record<string, unknown>, [template.data]);
  useEffect(() => {
    if (!template.data) return;
    const loaded = {
      name: template.data.name ?? '',
      value: typeof body.value === 'string' ? body.value : JSON.stringify(body.value ?? '', null, 2),
      params: templateParams(body),
    };
    setForm(loaded);
    setRevision((r) => r + 1);
    setSaved(loaded);
  }, [template.data, body]);
  const changed = JSON.stringify(form) !== JSON.stringify(saved);

  const add = useApiMutation(
    (name: string) =>
      endpoints.addTemplate({ brokerName: clusterName, queueName: topicName, brokerType: 'KAFKA', templateName: name }),
    TEMPLATE_QUERIES,
    {
      onSuccess: (h) => {
        toast.success(t('templatesArea.added'));
        if (h.id !== undefined) setSelectedId(h.id);
      },
    },
  );
  const update = useApiMutation(
    (f: Form) =>
      endpoints.updateTemplate(selectedId!, {
        name: f.name.trim(),
        template: { ...body, type: 'KAFKA', value: f.value, paramsV1: f.params },
      }),
    [...TEMPLATE_QUERIES, 'getTemplate'],
    { onSuccess: () => toast.success(t('templatesArea.updated')) },
  );
  const remove = useApiMutation((id: number) => endpoints.deleteTemplate(id), [...TEMPLATE_QUERIES, 'getTemplate'], {
    onSuccess: (_d, id) => {
      toast.success(t('templatesArea.deleted'));
      if (id === selectedId) {
        setSelectedId(undefined);
        setForm(null);
        setSaved(null);
      }
    },
  });

  const select = (id: number) => {
    if (id === selectedId) return;
    if (changed) confirm(t('topics.templates.unsavedConfirm'), () => setSelectedId(id));
    else setSelectedId(id);
  };
  // A new placeholder at the cursor: the smallest free "param-N" from the running index up.
  const insert = () => {
    if (!form) return;
    const key = nextParamKey(form.params, form.params.length + 1);
    const [row, column] = cursor.current;
    setRevision((r) => r + 1);
    setForm({
      ...form,
      value: insertAt(form.value, row, column, placeholderOf(key)),
      params: [...form.params, { key, value: { type: 'DEFAULT' } }],
    });
  };
  const edit = (value: string) => setForm((f) => f && { ...f, value, params: parseParams([value], f.params) });

  return (
    <>
      <Flex gap={16} align="stretch" className="vorn-templates">
        <TemplatesList
          headers={headers.data ?? []}
          loading={headers.isFetching}
          selectedId={selectedId}
          showInternal={showInternal}
          onShowInternal={setShowInternal}
          onSelect={select}
          onAdd={(name) => add.mutate(name)}
          onDelete={(id) => confirm(t('templatesArea.deleteConfirm'), () => remove.mutateAsync(id))}
          onCopy={setCopiedId}
        />
        <div style={{ flex: 1, minWidth: 0 }}>
          {!form ? (
            <Empty description={t('templatesArea.choose')} />
          ) : (
            <>
              <Flex align="center" gap={8} style={{ marginBottom: 12 }}>
                {editingName ? (
                  <Input
                    autoFocus
                    placeholder={t('templatesArea.namePlaceholder')}
                    value={form.name}
                    onChange={(e) => setForm({ ...form, name: e.target.value })}
                    onPressEnter={() => setEditingName(false)}
                    onKeyDown={(e) => e.key === 'Escape' && setEditingName(false)}
                    onBlur={() => setEditingName(false)}
                    style={{ maxWidth: 360 }}
                  />
                ) : (
                  <Typography.Title
                    level={5}
                    style={{ margin: 0, cursor: 'pointer' }}
                    onClick={() => setEditingName(true)}
                  >
                    {form.name} <EditOutlined />
                  </Typography.Title>
                )}
                <span style={{ flex: 1 }} />
                <Tooltip title={t('templateParams.drawer.insert')}>
                  <Button
                    icon={<NodeIndexOutlined />}
                    aria-label={t('templateParams.drawer.insert')}
                    disabled={update.isPending}
                    onClick={insert}
                  />
                </Tooltip>
                <Tooltip title={t('templateParams.drawer.local')}>
                  <Button
                    icon={<SlidersOutlined />}
                    aria-label={t('templateParams.drawer.local')}
                    onClick={() => setParamsOpen(true)}
                  />
                </Tooltip>
                <Button type="primary" disabled={!changed || update.isPending} onClick={() => update.mutate(form)}>
                  {t('action.save')}
                </Button>
              </Flex>
              <Collapse
                defaultActiveKey={['value']}
                items={[
                  {
                    key: 'value',
                    label: t('templatesArea.value'),
                    children: (
                      <CodeEditor
                        key={revision}
                        initialValue={form.value}
                        onChange={edit}
                        onCursor={(row, column) => (cursor.current = [row, column])}
                        language="json"
                        height={200}
                        resizable
                        readOnly={update.isPending}
                      />
                    ),
                  },
                ]}
              />
            </>
          )}
        </div>
      </Flex>
      <CopyTemplateDrawer
        open={copiedId !== undefined}
        templateId={copiedId}
        kind="KAFKA"
        initial={{ broker: clusterName, topic: topicName }}
        onClose={() => setCopiedId(undefined)}
      />
      <UserParamsDrawer
        open={paramsOpen}
        list={form?.params ?? []}
        onClose={() => setParamsOpen(false)}
        onSave={(list, renames) =>
          form &&
          (setRevision((r) => r + 1),
          setForm({ ...form, params: list, value: renamePlaceholders(form.value, renames) }))
        }
      />
    </>
  );
}
