// The templates tab of a stream or group: the template sidebar and the form of the selected
// template (name, optional subject, payload and headers with their placeholders), saved through
// the template update; "Использовать шаблон" opens the send panel with it.
import { Button, Flex, Spin, Typography } from 'antd';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { type TemplateQueue, type TemplateRecord } from '../../lib/api/endpoints';
import { usePrompt } from '../../lib/hooks/usePrompt';
import { toast } from '../../lib/toast';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { CopyTemplateDrawer } from '../Templates/TemplateDrawers';
import { TemplateNameTitle, TemplateParamButtons, useQueueTemplates } from '../Templates/queueTemplates';
import { TemplatesList } from '../Templates/TemplatesList';
import { templateParams } from '../Templates/templateLogic';
import { PayloadHeadersSections, usePlaceholderEditing, type EditedMessage } from './MessageEditors';
import { headersText, parseHeaders } from './screenLogic';
import { SubjectChoice } from './SendPanel';

interface Form extends EditedMessage {
  name: string;
  subject?: string;
}

const EMPTY: Form = { name: '', payload: '', headers: '{}', params: [] };

// What a template save refuses, as the texts of the "Validation Error" notice.
export function templateProblems(form: { name: string; headers: string }): string[] {
  const problems: string[] = [];
  if (parseHeaders(form.headers) === null) problems.push('Wrong header format');
  if (form.name.trim() === '') problems.push('Empty name');
  return problems;
}

export function MessageTemplatesTab({
  brokerName,
  queueName,
  kind,
  parent,
  subjects,
  onUse,
}: {
  brokerName: string;
  queueName: string;
  kind: 'NATS' | 'REDIS';
  parent?: string;
  subjects?: string[];
  onUse: (template: TemplateRecord) => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<Form>(EMPTY);
  // The template as loaded; none while no template is chosen.
  const [saved, setSaved] = useState<Form | null>(null);
  const editing = usePlaceholderEditing(setForm);
  const [paramsOpen, setParamsOpen] = useState(false);
  const changed = saved !== null && JSON.stringify(form) !== JSON.stringify(saved);
  const { template, update, list, copy } = useQueueTemplates({
    brokerName,
    queueName,
    brokerType: kind,
    parent,
    announceAdded: true,
    changed,
    unsavedText: t('topics.templates.unsavedConfirm'),
    onRemovedSelected: () => {
      setForm(EMPTY);
      setSaved(null);
    },
  });
  const body = useMemo(() => (template.data?.template ?? {}) as Record<string, unknown>, [template.data]);
  useEffect(() => {
    if (!template.data) return;
    const loaded: Form = {
      name: template.data.name ?? '',
      payload: typeof body.payload === 'string' ? body.payload : '',
      headers: headersText(body.headers),
      subject: typeof body.subject === 'string' && body.subject ? body.subject : undefined,
      params: templateParams(body),
    };
    setForm(loaded);
    setSaved(loaded);
    editing.bump();
    // a new revision for each loaded template only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [template.data, body]);
  usePrompt(t('unsavedChangesLeaveConfirmationMessage'), changed);

  const queue: TemplateQueue = {
    name: queueName,
    brokerName,
    brokerType: kind,
    type: 'QUEUE',
    ...(parent ? { parent } : {}),
  };
  const save = () => {
    const problems = templateProblems(form);
    if (problems.length > 0) {
      toast.error('Validation Error', problems.join('\n'));
      return;
    }
    update.mutate({
      name: form.name.trim(),
      queue,
      template: {
        payload: form.payload,
        headers: parseHeaders(form.headers),
        type: kind,
        paramsV1: form.params,
        ...(kind === 'NATS' ? { subject: form.subject } : {}),
      },
    });
  };
  const needsSubject = kind === 'NATS' && (subjects?.length ?? 0) > 0;

  return (
    <Flex gap={16} align="stretch" className="vorn-templates">
      <TemplatesList {...list} />
      <div style={{ flex: 1, minWidth: 0 }}>
        {template.isFetching && !saved ? (
          <Spin />
        ) : !saved ? (
          <Typography.Text type="secondary">{t('brokerScreens.chooseTemplate')}</Typography.Text>
        ) : (
          <Flex vertical gap={12}>
            <Flex align="center" gap={8} wrap>
              <TemplateNameTitle name={form.name} onChange={(name) => setForm({ ...form, name })} />
              {needsSubject && (
                <SubjectChoice
                  subjects={subjects!}
                  value={form.subject}
                  onChange={(subject) => setForm({ ...form, subject })}
                />
              )}
              <span style={{ flex: 1 }} />
              <TemplateParamButtons onInsert={editing.insert} onLocal={() => setParamsOpen(true)} insertFirst />
            </Flex>
            <PayloadHeadersSections form={form} editing={editing} heights={[200, 150]} />
            <Flex gap={8} justify="flex-end">
              <Button onClick={() => template.data && onUse(template.data)}>{t('brokerScreens.useTemplate')}</Button>
              <Button
                disabled={!changed || update.isPending}
                onClick={() => {
                  setForm(saved);
                  editing.bump();
                }}
              >
                {t('action.cancel')}
              </Button>
              <Button type="primary" disabled={!changed || update.isPending} onClick={save}>
                {t('brokerScreens.saveChanges')}
              </Button>
            </Flex>
          </Flex>
        )}
      </div>
      <CopyTemplateDrawer
        {...copy}
        kind={kind}
        initial={
          kind === 'NATS'
            ? { broker: brokerName, stream: queueName }
            : { broker: brokerName, stream: parent, group: queueName }
        }
      />
      <UserParamsDrawer
        open={paramsOpen}
        list={form.params}
        onClose={() => setParamsOpen(false)}
        onSave={editing.saveParams}
      />
    </Flex>
  );
}
