// The templates tab of a Kafka topic: the template sidebar beside the form of the chosen template
// (name, serializers, key, value and headers with their placeholders), checked before it is saved,
// and used to fill the send panel.
import { CopyOutlined, EditOutlined, GlobalOutlined, NodeIndexOutlined, SlidersOutlined } from '@ant-design/icons';
import { Button, Collapse, Empty, Flex, Input, Spin, Tooltip, Typography } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams, useSearchParams } from 'react-router';
import { CodeEditor } from '../../../../components/common/CodeEditor/CodeEditor';
import { GlobalParamsDrawer } from '../../../../components/Params/GlobalParamsDrawer';
import {
  insertAt,
  nextParamKey,
  parseParams,
  placeholderOf,
  renamePlaceholders,
} from '../../../../components/Params/paramLogic';
import { UserParamsDrawer } from '../../../../components/Params/UserParamsDrawer';
import { CopyTemplateDrawer } from '../../../../components/Templates/TemplateDrawers';
import { ShareTemplateModal, TemplatesList } from '../../../../components/Templates/TemplatesList';
import { templateParams } from '../../../../components/Templates/templateLogic';
import { useConfirm } from '../../../../contexts/confirm';
import { endpoints } from '../../../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../../../lib/api/queryClient';
import { useFeature } from '../../../../lib/features';
import { usePrompt } from '../../../../lib/hooks/usePrompt';
import { toast } from '../../../../lib/toast';
import { paramsSlice, useAppDispatch, type LocalParameter } from '../../../../redux/store';
import { copyText } from './MessageDetails';
import { messagesApi } from './messagesApi';
import type { SerdeSuggestions } from './messageLogic';
import { SendMessagePanel, serdeSelect } from './SendMessage';
import { kafkaTemplateForm, templateErrors, templateUpdate, type KafkaTemplateForm } from './templateForm';
import type { KafkaTemplateBody } from './sendLogic';

const TEMPLATE_QUERIES = ['getTemplateHeaders', 'getAllTemplateHeaders'];
type Field = 'key' | 'content' | 'headers';

export default function KafkaTemplates() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const dispatch = useAppDispatch();
  const sharing = useFeature('broker.shareTemplate');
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
  const serdes = useQuery<SerdeSuggestions>({
    queryKey: ['getSerdes', clusterName, topicName, 'SERIALIZE'],
    queryFn: () => messagesApi.serdes(clusterName, topicName, 'SERIALIZE'),
    enabled: !!clusterName && !!topicName,
  });
  const [form, setForm] = useState<KafkaTemplateForm | null>(null);
  const [saved, setSaved] = useState<KafkaTemplateForm | null>(null);
  // The editors hold the text while it is typed; a change made here gives them a new revision.
  const [revision, setRevision] = useState(0);
  const [editingName, setEditingName] = useState(false);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const [copiedId, setCopiedId] = useState<number | undefined>();
  const [sharedId, setSharedId] = useState<number | undefined>();
  const [using, setUsing] = useState<KafkaTemplateBody | null>(null);
  const cursor = useRef<{ field: Field; at: [number, number] }>({ field: 'content', at: [1, 1] });

  const body = useMemo(() => (template.data?.template ?? {}) as Record<string, unknown>, [template.data]);
  useEffect(() => {
    if (!template.data) return;
    const loaded = kafkaTemplateForm(template.data.name ?? '', body, templateParams(body));
    setForm(loaded);
    setSaved(loaded);
    setRevision((r) => r + 1);
  }, [template.data, body]);
  const changed = JSON.stringify(form) !== JSON.stringify(saved);
  usePrompt(t('kafkaMessages.templates.leave'), changed);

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
    (f: KafkaTemplateForm) => endpoints.updateTemplate(selectedId!, templateUpdate(f, clusterName, topicName)),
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
  const edit = (field: Field, text: string) =>
    setForm((f) => {
      if (!f) return f;
      const next = { ...f, [field]: text };
      return { ...next, params: parseParams([next.key, next.content, next.headers], f.params) };
    });
  // A new placeholder at the cursor: the smallest free "param-N" from the running index up.
  const insert = () => {
    if (!form) return;
    const key = nextParamKey(form.params, form.params.length + 1);
    const { field, at } = cursor.current;
    setRevision((r) => r + 1);
    setForm({
      ...form,
      [field]: insertAt(form[field], at[0], at[1], placeholderOf(key)),
      params: [...form.params, { key, value: { type: 'DEFAULT' } }],
    });
  };
  const save = () => {
    if (!form) return;
    const errors = templateErrors(form, serdes.data);
    if (errors.length) {
      toast.error('Validation Error', errors.join('\n'));
      return;
    }
    update.mutate(form);
  };
  const useTemplate = () => {
    if (!form) return;
    dispatch(paramsSlice.actions.setParams({ group: 'message', params: form.params as LocalParameter[] }));
    const u = templateUpdate(form, clusterName, topicName).template;
    setUsing({ key: u.key, content: u.content, headers: u.headers, keySerde: u.keySerde, valueSerde: u.valueSerde });
  };
  const editor = (field: Field) =>
    form && (
      <div data-testid={`template-${field}`}>
        <CodeEditor
          key={`${field}-${revision}`}
          initialValue={form[field]}
          onChange={(text) => edit(field, text)}
          onCursor={(row, column) => (cursor.current = { field, at: [row, column] })}
          language="json"
          height={200}
          resizable
          readOnly={update.isPending}
        />
      </div>
    );

  const loading = headers.isLoading || (selectedId !== undefined && template.isLoading);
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
          {loading ? (
            <Spin style={{ display: 'block', margin: 48 }} />
          ) : !form ? (
            <Empty description={t('kafkaMessages.templates.choose')} />
          ) : (
            <Flex vertical gap={12}>
              <Flex align="flex-end" gap={8} wrap>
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
                {serdeSelect(t('kafkaMessages.key'), form.keySerde, serdes.data?.key, (keySerde) =>
                  setForm({ ...form, keySerde }),
                )}
                {serdeSelect(t('kafkaMessages.value'), form.valueSerde, serdes.data?.value, (valueSerde) =>
                  setForm({ ...form, valueSerde }),
                )}
                <span style={{ flex: 1 }} />
                <Flex gap={8} style={{ flexShrink: 0 }}>
                  <Tooltip title={t('templateParams.drawer.local')}>
                    <Button
                      icon={<SlidersOutlined />}
                      aria-label={t('templateParams.drawer.local')}
                      onClick={() => setParamsOpen(true)}
                    />
                  </Tooltip>
                  <Tooltip title={t('templateParams.drawer.insert')}>
                    <Button
                      icon={<NodeIndexOutlined />}
                      aria-label={t('templateParams.drawer.insert')}
                      disabled={update.isPending}
                      onClick={insert}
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
              </Flex>
              <Collapse
                defaultActiveKey={['content']}
                items={[
                  { key: 'key', label: t('kafkaMessages.key'), children: editor('key') },
                  {
                    key: 'content',
                    label: t('kafkaMessages.value'),
                    extra: (
                      <Button
                        size="small"
                        type="text"
                        icon={<CopyOutlined />}
                        aria-label={t('kafkaMessages.copy')}
                        onClick={(e) => {
                          e.stopPropagation();
                          void copyText(form.content, t('kafkaMessages.copied'));
                        }}
                      />
                    ),
                    children: editor('content'),
                  },
                  { key: 'headers', label: t('kafkaMessages.headers'), children: editor('headers') },
                ]}
              />
              <Flex gap={8} justify="flex-end">
                <Button onClick={useTemplate}>{t('kafkaMessages.templates.use')}</Button>
                {sharing && selectedId !== undefined && (
                  <Button onClick={() => setSharedId(selectedId)}>{t('kafkaMessages.templates.share')}</Button>
                )}
                <Button
                  disabled={!changed || update.isPending}
                  onClick={() => {
                    setForm(saved);
                    setRevision((r) => r + 1);
                  }}
                >
                  {t('kafkaMessages.templates.cancel')}
                </Button>
                <Button type="primary" disabled={!changed || update.isPending} onClick={save}>
                  {t('kafkaMessages.templates.save')}
                </Button>
              </Flex>
            </Flex>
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
      <ShareTemplateModal templateId={sharedId} onClose={() => setSharedId(undefined)} />
      <UserParamsDrawer
        open={paramsOpen}
        list={form?.params ?? []}
        onClose={() => setParamsOpen(false)}
        onSave={(list, renames) => {
          if (!form) return;
          setRevision((r) => r + 1);
          setForm({
            ...form,
            params: list,
            key: renamePlaceholders(form.key, renames),
            content: renamePlaceholders(form.content, renames),
            headers: renamePlaceholders(form.headers, renames),
          });
        }}
      />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
      <SendMessagePanel
        open={using !== null}
        cluster={clusterName}
        topic={topicName}
        template={using ?? undefined}
        onClose={() => setUsing(null)}
      />
    </>
  );
}
