// The templates tab of a queue, stream or group, one for every broker area: the template sidebar,
// the selected template's name and message fields, "Использовать шаблон", "Поделиться шаблоном"
// where the area shares templates, "Отмена" and "Сохранить изменения", and the unsaved-changes
// prompt. The queue brokers give their message fields; the stream brokers (NATS, Redis) their
// payload and headers with the placeholder insertion, and NATS the subject.
import { Button, Empty, Flex, Spin, Typography } from 'antd';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CopyTemplateDrawer } from '../Templates/TemplateDrawers';
import { TemplateNameTitle, TemplateParamButtons, useQueueTemplates } from '../Templates/queueTemplates';
import { ShareTemplateModal, TemplatesList } from '../Templates/TemplatesList';
import { templateParams } from '../Templates/templateLogic';
import type { TemplateFormValues, TemplateKind } from '../Templates/templateForms';
import { renamePlaceholders } from '../Params/paramLogic';
import { useFeature } from '../../lib/features';
import { usePrompt } from '../../lib/hooks/usePrompt';
import { toast } from '../../lib/toast';
import type { TemplateRecord } from '../../lib/api/endpoints';
import type { LocalParameter } from '../../redux/store';
import { PayloadHeadersSections, useFieldsPlaceholderEditing } from './MessageEditors';
import { headersText, parseHeaders } from './screenLogic';
import { SubjectChoice } from './SendPanel';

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

// The editing state of a template's form: its name, values and local parameters against the
// stored ones, the revision of the fields (a new one fills them afresh), the check before a save,
// and the local and global parameter drawers; renamed local parameters are renamed in the values.
export function useTemplateForm<V>(fields: TemplateFields<V> | undefined) {
  const [name, setName] = useState('');
  const [values, setValues] = useState<V>();
  const [params, setParams] = useState<LocalParameter[]>([]);
  const [saved, setSaved] = useState('');
  const [revision, setRevision] = useState(0);
  const [localOpen, setLocalOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const changed = values !== undefined && JSON.stringify([name, values, params]) !== saved;
  // The form filled with a stored template.
  const fill = (storedName: string, v: V, p: LocalParameter[]) => {
    setName(storedName);
    setValues(v);
    setParams(p);
    setSaved(JSON.stringify([storedName, v, p]));
    setRevision((r) => r + 1);
  };
  // Whether the values pass the fields' checks; what fails is shown.
  const checked = (): boolean => {
    if (!fields || values === undefined) return false;
    const problems = fields.errors(values, name);
    if (problems.length === 0) return true;
    toast.error('Validation Error', problems.join('\n'));
    return false;
  };
  const drawers = (
    <>
      <UserParamsDrawer
        open={localOpen}
        list={params}
        onClose={() => setLocalOpen(false)}
        onSave={(list, renames) => {
          setParams(list);
          if (values !== undefined && fields?.rename) setValues(fields.rename(values, renames));
          setRevision((r) => r + 1);
        }}
      />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
    </>
  );
  return {
    name,
    setName,
    values,
    setValues,
    params,
    setParams,
    revision,
    changed,
    fill,
    checked,
    drawers,
    openLocal: () => setLocalOpen(true),
    openGlobal: () => setGlobalOpen(true),
  };
}

// What differs between the areas' templates tabs besides the message fields: the texts
// (translation keys) and how the tab behaves around loading, adding and sharing.
export interface TemplatesTabLook {
  texts: { unsaved: string; prompt: string; choose: string; use: string; save: string };
  // "choose a template" as a line of secondary text, not the empty picture.
  chooseAsText?: boolean;
  // While another template loads the chosen one stays on screen, no spinner in its place.
  keepsFormWhileLoading?: boolean;
  // An added template is announced.
  announceAdded?: boolean;
  // "Поделиться шаблоном" where the feature is on.
  shares?: boolean;
  // The local parameters of a stored body; the queue brokers read `paramsV1` only.
  paramsOf?: (body: Record<string, unknown>) => LocalParameter[];
}

export const QUEUE_TEMPLATES: TemplatesTabLook = {
  texts: {
    unsaved: 'queueScreens.unsaved',
    prompt: 'queueScreens.unsaved',
    choose: 'queueScreens.chooseTemplate',
    use: 'queueScreens.useTemplate',
    save: 'queueScreens.saveChanges',
  },
  shares: true,
};

const STREAM_TEMPLATES: TemplatesTabLook = {
  texts: {
    unsaved: 'topics.templates.unsavedConfirm',
    prompt: 'unsavedChangesLeaveConfirmationMessage',
    choose: 'brokerScreens.chooseTemplate',
    use: 'brokerScreens.useTemplate',
    save: 'brokerScreens.saveChanges',
  },
  chooseAsText: true,
  keepsFormWhileLoading: true,
  announceAdded: true,
  paramsOf: templateParams,
};

type TemplateForm<V> = ReturnType<typeof useTemplateForm<V>>;

interface TemplatesTabProps<V> {
  brokerType: string;
  brokerName: string;
  queueName: string;
  parent?: string;
  fields: TemplateFields<V>;
  // "Использовать шаблон": the template as edited and as stored.
  onUse: (edited: Record<string, unknown>, stored: TemplateRecord | undefined) => void;
  look?: TemplatesTabLook;
  // Beside the name: what the area adds (NATS: the subject) and the parameter buttons.
  heading?: ReactNode;
  paramButtons?: ReactNode;
  copyInitial?: TemplateFormValues;
}

export function TemplatesTab<V>(p: TemplatesTabProps<V>) {
  const form = useTemplateForm(p.fields);
  return <TemplatesTabOf {...p} form={form} />;
}

// A queue's templates tab: a template used opens the send panel with it as edited.
export function QueueTemplatesTab<V>({
  sendPanel,
  ...p
}: Omit<TemplatesTabProps<V>, 'onUse'> & {
  sendPanel: (template: Record<string, unknown> | undefined, close: () => void) => ReactNode;
}) {
  const [using, setUsing] = useState<Record<string, unknown>>();
  return (
    <>
      <TemplatesTab<V> {...p} onUse={(edited) => setUsing(edited)} />
      {sendPanel(using, () => setUsing(undefined))}
    </>
  );
}

function TemplatesTabOf<V>({
  brokerType,
  brokerName,
  queueName,
  parent,
  fields,
  onUse,
  look = QUEUE_TEMPLATES,
  heading,
  paramButtons,
  copyInitial,
  form,
}: TemplatesTabProps<V> & { form: TemplateForm<V> }) {
  const { t } = useTranslation();
  const sharing = useFeature('broker.shareTemplate') && !!look.shares;
  const [sharedId, setSharedId] = useState<number>();
  const { name, setName, values, setValues, params, setParams, revision, changed } = form;
  const { template, selectedId, update, list, copy } = useQueueTemplates({
    brokerName,
    queueName,
    brokerType,
    parent,
    announceAdded: look.announceAdded,
    changed,
    unsavedText: t(look.texts.unsaved),
    onRemovedSelected: () => setValues(undefined),
  });
  const load = () => {
    if (!template.data) return;
    const body = (template.data.template ?? {}) as Record<string, unknown>;
    const v = fields.fromTemplate(body);
    const p = look.paramsOf
      ? look.paramsOf(body)
      : Array.isArray(body.paramsV1)
        ? (body.paramsV1 as LocalParameter[])
        : [];
    form.fill(template.data.name ?? '', v, p);
  };
  // loaded whenever the stored template arrives
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(load, [template.data]);
  usePrompt(t(look.texts.prompt), changed);

  const save = () => {
    if (values === undefined || !form.checked()) return;
    update.mutate({
      name: name.trim(),
      queue: { name: queueName, brokerName, brokerType, type: 'QUEUE', ...(parent ? { parent } : {}) },
      template: fields.toTemplate(values, params),
    });
  };
  const loading = look.keepsFormWhileLoading
    ? template.isFetching && values === undefined
    : selectedId !== undefined && template.isLoading;
  return (
    <Flex gap={16} align="stretch" className="vorn-templates">
      <TemplatesList {...list} />
      <div style={{ flex: 1, minWidth: 0 }} data-testid="template-form">
        {loading ? (
          <Spin />
        ) : values === undefined ? (
          look.chooseAsText ? (
            <Typography.Text type="secondary">{t(look.texts.choose)}</Typography.Text>
          ) : (
            <Empty description={t(look.texts.choose)} />
          )
        ) : (
          <Flex vertical gap={12}>
            <Flex align="center" gap={8} wrap>
              <TemplateNameTitle name={name} onChange={setName} />
              {heading}
              <span style={{ flex: 1 }} />
              {paramButtons ?? <TemplateParamButtons onLocal={form.openLocal} onGlobal={form.openGlobal} />}
            </Flex>
            {fields.render({ values, onChange: setValues, revision, params, onParams: setParams })}
            <Flex gap={8} justify="flex-end" wrap>
              <Button onClick={() => onUse(fields.toTemplate(values, params), template.data)}>
                {t(look.texts.use)}
              </Button>
              {sharing && <Button onClick={() => setSharedId(selectedId)}>{t('queueScreens.shareTemplate')}</Button>}
              <Button disabled={!changed || update.isPending} onClick={load}>
                {t('action.cancel')}
              </Button>
              <Button type="primary" disabled={!changed || update.isPending} onClick={save}>
                {t(look.texts.save)}
              </Button>
            </Flex>
          </Flex>
        )}
      </div>
      <CopyTemplateDrawer
        {...copy}
        kind={brokerType as TemplateKind}
        initial={
          copyInitial ??
          (parent
            ? { broker: brokerName, address: parent, queue: queueName }
            : { broker: brokerName, queue: queueName })
        }
      />
      {sharing && <ShareTemplateModal templateId={sharedId} onClose={() => setSharedId(undefined)} />}
      {form.drawers}
    </Flex>
  );
}

// ----- the stream brokers: payload and headers, and the subject of a NATS stream ---------------

interface StreamTemplateValues {
  payload: string;
  headers: string;
  subject?: string;
}

// What a template save refuses, as the texts of the "Validation Error" notice.
export function templateProblems(form: { name: string; headers: string }): string[] {
  const problems: string[] = [];
  if (parseHeaders(form.headers) === null) problems.push('Wrong header format');
  if (form.name.trim() === '') problems.push('Empty name');
  return problems;
}

function streamTemplateFields(kind: 'NATS' | 'REDIS'): Omit<TemplateFields<StreamTemplateValues>, 'render'> {
  return {
    fromTemplate: (body) => ({
      payload: typeof body.payload === 'string' ? body.payload : '',
      headers: headersText(body.headers),
      subject: typeof body.subject === 'string' && body.subject ? body.subject : undefined,
    }),
    errors: (v, name) => templateProblems({ name, headers: v.headers }),
    toTemplate: (v, params) => ({
      payload: v.payload,
      headers: parseHeaders(v.headers),
      type: kind,
      paramsV1: params,
      ...(kind === 'NATS' ? { subject: v.subject } : {}),
    }),
    rename: (v, renames) => ({
      ...v,
      payload: renamePlaceholders(v.payload, renames),
      headers: renamePlaceholders(v.headers, renames),
    }),
  };
}

// The templates tab of a NATS stream or a Redis group; "Использовать шаблон" opens the send panel
// with the stored template.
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
  const base = useMemo(() => streamTemplateFields(kind), [kind]);
  const form = useTemplateForm<StreamTemplateValues>({ ...base, render: () => null });
  const editing = useFieldsPlaceholderEditing(form.values, form.params, form.setValues, form.setParams);
  // The editors show a change made here, not typed, on a new revision of either the form or the
  // placeholder editing.
  const shown = { ...editing, revision: editing.revision + form.revision };
  const fields: TemplateFields<StreamTemplateValues> = {
    ...base,
    render: ({ values, params }) => (
      <PayloadHeadersSections form={{ ...values, params }} editing={shown} heights={[200, 150]} />
    ),
  };
  const needsSubject = kind === 'NATS' && (subjects?.length ?? 0) > 0;
  return (
    <TemplatesTabOf<StreamTemplateValues>
      brokerType={kind}
      brokerName={brokerName}
      queueName={queueName}
      parent={parent}
      fields={fields}
      form={form}
      look={STREAM_TEMPLATES}
      onUse={(_, stored) => stored && onUse(stored)}
      heading={
        needsSubject &&
        form.values && (
          <SubjectChoice
            subjects={subjects!}
            value={form.values.subject}
            onChange={(subject) => form.setValues({ ...form.values!, subject })}
          />
        )
      }
      paramButtons={<TemplateParamButtons onInsert={editing.insert} onLocal={form.openLocal} insertFirst />}
      copyInitial={
        kind === 'NATS'
          ? { broker: brokerName, stream: queueName }
          : { broker: brokerName, stream: parent, group: queueName }
      }
    />
  );
}
