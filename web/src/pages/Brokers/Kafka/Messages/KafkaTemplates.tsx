// The templates tab of a Kafka topic: the template sidebar beside the form of the chosen template
// (name, serializers, key, value and headers with their placeholders), checked before it is saved,
// and used to fill the send panel.
import { CopyOutlined } from '@ant-design/icons';
import { Button, Collapse, Empty, Flex, Spin } from 'antd';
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
import {
  TemplateNameTitle,
  TemplateParamButtons,
  useQueueTemplates,
} from '../../../../components/Templates/queueTemplates';
import { ShareTemplateModal, TemplatesList } from '../../../../components/Templates/TemplatesList';
import { templateParams } from '../../../../components/Templates/templateLogic';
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

type Field = 'key' | 'content' | 'headers';

export default function KafkaTemplates() {
  const { t } = useTranslation();
  const dispatch = useAppDispatch();
  const sharing = useFeature('broker.shareTemplate');
  const { clusterName = '', topicName = '' } = useParams();
  const [params] = useSearchParams();
  const serdes = useQuery<SerdeSuggestions>({
    queryKey: ['getSerdes', clusterName, topicName, 'SERIALIZE'],
    queryFn: () => messagesApi.serdes(clusterName, topicName, 'SERIALIZE'),
    enabled: !!clusterName && !!topicName,
  });
  const [form, setForm] = useState<KafkaTemplateForm | null>(null);
  const [saved, setSaved] = useState<KafkaTemplateForm | null>(null);
  // The editors hold the text while it is typed; a change made here gives them a new revision.
  const [revision, setRevision] = useState(0);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const [sharedId, setSharedId] = useState<number | undefined>();
  const [using, setUsing] = useState<KafkaTemplateBody | null>(null);
  const cursor = useRef<{ field: Field; at: [number, number] }>({ field: 'content', at: [1, 1] });

  const changed = JSON.stringify(form) !== JSON.stringify(saved);
  const initial = Number(params.get('templateId'));
  const { headers, template, selectedId, update, list, copy } = useQueueTemplates({
    brokerName: clusterName,
    queueName: topicName,
    brokerType: 'KAFKA',
    enabled: !!clusterName && !!topicName,
    initialId: initial > 0 ? initial : undefined,
    announceAdded: true,
    changed,
    unsavedText: t('topics.templates.unsavedConfirm'),
    onRemovedSelected: () => {
      setForm(null);
      setSaved(null);
    },
  });
  const body = useMemo(() => (template.data?.template ?? {}) as Record<string, unknown>, [template.data]);
  useEffect(() => {
    if (!template.data) return;
    const loaded = kafkaTemplateForm(template.data.name ?? '', body, templateParams(body));
    setForm(loaded);
    setSaved(loaded);
    setRevision((r) => r + 1);
  }, [template.data, body]);
  usePrompt(t('kafkaMessages.templates.leave'), changed);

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
    update.mutate(templateUpdate(form, clusterName, topicName));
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
        <TemplatesList {...list} />
        <div style={{ flex: 1, minWidth: 0 }}>
          {loading ? (
            <Spin style={{ display: 'block', margin: 48 }} />
          ) : !form ? (
            <Empty description={t('kafkaMessages.templates.choose')} />
          ) : (
            <Flex vertical gap={12}>
              <Flex align="flex-end" gap={8} wrap>
                <TemplateNameTitle
                  name={form.name}
                  onChange={(name) => setForm({ ...form, name })}
                  placeholder={t('templatesArea.namePlaceholder')}
                  closeOnEscape
                />
                {serdeSelect(t('kafkaMessages.key'), form.keySerde, serdes.data?.key, (keySerde) =>
                  setForm({ ...form, keySerde }),
                )}
                {serdeSelect(t('kafkaMessages.value'), form.valueSerde, serdes.data?.value, (valueSerde) =>
                  setForm({ ...form, valueSerde }),
                )}
                <span style={{ flex: 1 }} />
                <Flex gap={8} style={{ flexShrink: 0 }}>
                  <TemplateParamButtons
                    onLocal={() => setParamsOpen(true)}
                    onInsert={insert}
                    insertDisabled={update.isPending}
                    onGlobal={() => setGlobalOpen(true)}
                  />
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
      <CopyTemplateDrawer {...copy} kind="KAFKA" initial={{ broker: clusterName, topic: topicName }} />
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
