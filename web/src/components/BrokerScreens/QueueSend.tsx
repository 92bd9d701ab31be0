// What the RabbitMQ and Artemis send forms share: the state of a send (values, local parameters,
// editor revision, iterations, lock), the edit that keeps the local parameters in step with the
// placeholders, a JSON editor that marks text that is not a JSON object, the send panel, the send
// with its refreshes and the form in the send frame with its send button.
import { Button, Drawer, Flex, Form } from 'antd';
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeEditor } from '../common/CodeEditor/CodeEditor';
import { parseParams } from '../Params/paramLogic';
import type { TemplateRecord } from '../../lib/api/endpoints';
import type { LocalParameter } from '../../redux/store';
import { sendInterval } from '../../lib/utils/duration';
import type { TemplateTarget } from '../common/TemplateBar';
import { SendFrame, type SendSettings } from './QueueMessages';
import { useWrite } from './queueApi';
import { isJsonObjectText } from './queueLogic';
import { CopyExtra } from './QueueParts';

const paramsOf = (body?: Record<string, unknown>): LocalParameter[] =>
  Array.isArray(body?.paramsV1) ? (body.paramsV1 as LocalParameter[]) : [];

// The values of a send form read from a template body, and renamed with its placeholders.
export interface MessageKind<V> {
  fromTemplate: (body?: Record<string, unknown>) => V;
  rename: (v: V, renames: [string, string][]) => V;
}

// `withTemplateParams`: the opening template's local parameters are taken too.
export function useSendState<V>(kind: MessageKind<V>, template?: Record<string, unknown>, withTemplateParams = false) {
  const [initial, setInitial] = useState(() => kind.fromTemplate(template));
  const [values, setValues] = useState(initial);
  const [params, setParams] = useState<LocalParameter[]>(() => (withTemplateParams ? paramsOf(template) : []));
  const [revision, setRevision] = useState(0);
  const [settings, setSettings] = useState<SendSettings>({ iteration: 1, interval: '' });
  const [locked, setLocked] = useState(false);
  const load = (tpl?: TemplateRecord) => {
    const body = (tpl?.template ?? {}) as Record<string, unknown>;
    const v = kind.fromTemplate(body);
    setInitial(v);
    setValues(v);
    setParams(paramsOf(body));
    setRevision((r) => r + 1);
  };
  const reset = () => {
    setValues(initial);
    setParams([]);
    setRevision((r) => r + 1);
  };
  const renamed = (list: LocalParameter[], renames: [string, string][]) => {
    setParams(list);
    setValues((v) => kind.rename(v, renames));
    setRevision((r) => r + 1);
  };
  return {
    values,
    setValues,
    params,
    setParams,
    revision,
    settings,
    setSettings,
    locked,
    setLocked,
    load,
    reset,
    renamed,
    dirty: JSON.stringify(values) !== JSON.stringify(initial),
  };
}

// The members of a queue message's fields: the values, the local parameters their placeholders
// make, and the revision on which the editors start again from the values.
export interface MessageFieldsProps<V> {
  values: V;
  onChange: (v: V) => void;
  revision: number;
  params: LocalParameter[];
  onParams: (p: LocalParameter[]) => void;
}

// A change of the fields' values, with the local parameters of the placeholders in `texts` read
// again; `latest` holds the values of the last render.
export function useMessageEdit<V>(
  { values, onChange, params, onParams }: MessageFieldsProps<V>,
  texts: (v: V) => string[],
) {
  const latest = useRef(values);
  latest.current = values;
  const edit = (patch: Partial<V>) => {
    const next = { ...latest.current, ...patch };
    onChange(next);
    onParams(parseParams(texts(next), params));
  };
  return { latest, edit };
}

export function JsonObjectEditor({
  testId,
  editorKey,
  value,
  onChange,
  height,
}: {
  testId: string;
  // A new key starts the editor again from `value`.
  editorKey: string;
  value: string;
  onChange: (text: string) => void;
  height: number;
}) {
  const { t } = useTranslation();
  const invalid = isJsonObjectText(value) ? undefined : t('validation:json');
  return (
    <Form.Item validateStatus={invalid ? 'error' : ''} help={invalid} style={{ margin: 0 }}>
      <div data-testid={testId}>
        <CodeEditor key={editorKey} initialValue={value} onChange={onChange} language="json" height={height} />
      </div>
    </Form.Item>
  );
}

// The body section of a message form's collapse: the editor of the member `key`, started again on
// a new revision, and the button that copies the text as edited.
export function bodySection<K extends string, V extends Record<K, string>>(
  key: K,
  label: string,
  {
    values,
    latest,
    edit,
    revision,
  }: { values: V; latest: { current: V }; edit: (patch: Partial<V>) => void; revision: number },
  height: number,
  resizable?: boolean,
) {
  return {
    key,
    label,
    extra: <CopyExtra text={() => latest.current[key]} />,
    children: (
      <div data-testid={`${key}-editor`}>
        <CodeEditor
          key={`${key[0]}${revision}`}
          initialValue={values[key]}
          onChange={(text) => edit({ [key]: text } as Partial<V>)}
          height={height}
          resizable={resizable}
        />
      </div>
    ),
  };
}

// The headers section of a message form's collapse.
export function headersSection(
  label: string,
  headers: string,
  revision: number,
  onChange: (text: string) => void,
  height: number,
) {
  return {
    key: 'headers',
    label,
    children: (
      <JsonObjectEditor
        testId="headers-editor"
        editorKey={`h${revision}`}
        value={headers}
        onChange={onChange}
        height={height}
      />
    ),
  };
}

export type SendState<V> = ReturnType<typeof useSendState<V>>;

// The side panel of a send form; the form is made anew at each opening.
export function SendDrawer({
  open,
  title,
  onClose,
  children,
}: {
  open: boolean;
  title: string;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <Drawer open={open} size={720} title={title} onClose={onClose} destroyOnHidden>
      {open && children}
    </Drawer>
  );
}

// The send of a form: the request with its toast, the named message reads refreshed, and unless
// the form is locked open, the form reset and closed.
export function useQueueSend<V>(
  state: SendState<V>,
  send: (body: Record<string, unknown>) => Promise<unknown>,
  refreshed: string,
  onDone: () => void,
) {
  const { t } = useTranslation();
  return useWrite(send, {
    success: t('queueScreens.sent'),
    invalidate: [refreshed],
    onSuccess: () => {
      if (state.locked) return;
      state.reset();
      onDone();
    },
  });
}

// A send form in the send frame: the kind's fields, then the send button, held while a send runs
// or while the interval does not read.
export function QueueSendForm<V>({
  state: s,
  target,
  type,
  repeat = true,
  pending,
  onSubmit,
  children,
}: {
  state: SendState<V>;
  target: TemplateTarget;
  // The message type a template made from the form is stored with.
  type: string;
  // Whether the form offers iterations and an interval.
  repeat?: boolean;
  pending: boolean;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <SendFrame
      target={target}
      current={() => ({ type, ...s.values, paramsV1: s.params })}
      dirty={s.dirty}
      onTemplate={s.load}
      params={s.params}
      onParams={s.renamed}
      repeat={repeat}
      settings={s.settings}
      onSettings={s.setSettings}
      locked={s.locked}
      onLocked={s.setLocked}
    >
      {children}
      <Flex justify="flex-end">
        <Button type="primary" disabled={pending || sendInterval(s.settings.interval) === null} onClick={onSubmit}>
          {t('queueScreens.send')}
        </Button>
      </Flex>
    </SendFrame>
  );
}
