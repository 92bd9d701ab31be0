// The side panel that hosts a send form, and the send frame of the stream brokers' messages:
// parameter buttons, the template bar, an optional subject choice, the payload and header editors,
// the repeat count and the delay between sends; the two in a stream broker's send panel.
import { useQueryClient } from '@tanstack/react-query';
import { AutoComplete, Drawer, Flex, Form, Spin } from 'antd';
import { isConcreteSubject } from './subject';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useDrawerZIndex } from '../../contexts/drawers';
import { useSettings } from '../../contexts/settings';
import { endpoints, type TemplateRecord } from '../../lib/api/endpoints';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { TemplateBar, type TemplateTarget } from '../common/TemplateBar';
import { templateParams } from '../Templates/templateLogic';
import { PayloadHeadersSections, usePlaceholderEditing } from './MessageEditors';
import { headersText, parseHeaders, withGlobalDefaults } from './screenLogic';
import { PanelEdge, PanelPinClose, ParamButtons, SubmitRow, type RepeatValue, type SendTextKeys } from './SendControls';
import { sendInterval } from '../../lib/utils/duration';

const PANEL_WIDTH = Math.round((typeof window === 'undefined' ? 1200 : window.innerWidth) * 0.6);

export function SidePanel({
  open,
  title,
  onClose,
  children,
}: {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const { lock } = useSettings();
  const z = useDrawerZIndex(open);
  const [width, setWidth] = useState(PANEL_WIDTH);
  return (
    <Drawer
      open={open}
      zIndex={z}
      size={width}
      title={title}
      closable={false}
      keyboard={!lock}
      mask={{ closable: !lock }}
      onClose={onClose}
      destroyOnHidden
      extra={
        <Flex gap={4}>
          <PanelPinClose pin={t('brokerScreens.pin')} unpin={t('brokerScreens.unpin')} onClose={onClose} />
        </Flex>
      }
    >
      <PanelEdge min={360} onWidth={setWidth} />
      {children}
    </Drawer>
  );
}

export const STREAM_SEND_KEYS: SendTextKeys = {
  params: 'brokerScreens.send.params',
  insertParam: 'brokerScreens.send.insertParam',
  globalParams: 'brokerScreens.send.globalParams',
  submit: 'brokerScreens.send.submit',
  validating: 'brokerScreens.send.validating',
  repeat: 'brokerScreens.send.iterations',
  repeatPlaceholder: 'brokerScreens.enterValue',
  delay: 'brokerScreens.send.delay',
  timeout: 'brokerScreens.send.timeout',
};

export interface SendValues {
  payload: string;
  headers: Record<string, string>;
  params: LocalParameter[];
  subject?: string;
  iteration?: number;
  interval?: string;
}

interface FormState {
  payload: string;
  headers: string;
  subject?: string;
  params: LocalParameter[];
}

function fromTemplate(record: TemplateRecord | undefined): FormState {
  const body = (record?.template ?? {}) as Record<string, unknown>;
  return {
    payload: typeof body.payload === 'string' ? body.payload : '',
    headers: headersText(body.headers),
    subject: typeof body.subject === 'string' && body.subject !== '' ? body.subject : undefined,
    params: templateParams(body),
  };
}

// The send form of a stream or group, inside the send frame.
export function StreamSendForm({
  target,
  template,
  subjects,
  onSend,
  onDone,
}: {
  target: TemplateTarget;
  template?: TemplateRecord;
  // A required subject choice among these, when given and not empty.
  subjects?: string[];
  onSend: (values: SendValues) => Promise<unknown>;
  onDone: () => void;
}) {
  const { lock } = useSettings();
  const globals = useEndpointQuery('getUserParameters', [], { meta: { silent: true } });
  const [initial, setInitial] = useState<FormState>(() => fromTemplate(template));
  const [form, setForm] = useState<FormState>(initial);
  const editing = usePlaceholderEditing(setForm);
  const [repeat, setRepeat] = useState<RepeatValue>({ iteration: null, interval: '' });
  const [busy, setBusy] = useState(false);
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  const headerObject = parseHeaders(form.headers);
  const needsSubject = (subjects?.length ?? 0) > 0;
  const wait = sendInterval(repeat.interval);
  const valid =
    headerObject !== null &&
    wait !== null &&
    (!needsSubject || isConcreteSubject(form.subject)) &&
    (subjects === undefined || needsSubject);
  const dirty = JSON.stringify(form) !== JSON.stringify(initial);

  const load = (record: TemplateRecord) => {
    const next = fromTemplate(record);
    setInitial(next);
    setForm(next);
    editing.bump();
    setLoadingTemplate(false);
  };
  const submit = async () => {
    const headers = parseHeaders(form.headers);
    if (headers === null) {
      toast.error('Validation Error', 'Wrong header format');
      return;
    }
    setBusy(true);
    try {
      const global = Array.isArray(globals.data) ? globals.data : [];
      await onSend({
        payload: form.payload,
        headers,
        params: withGlobalDefaults(form.params, global),
        subject: form.subject?.trim(),
        ...(repeat.iteration ? { iteration: repeat.iteration } : {}),
        ...(wait ? { interval: wait } : {}),
      });
      if (!lock) {
        setForm(initial);
        editing.bump();
        onDone();
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <Flex vertical gap={12} className="vorn-send-frame">
      <Flex gap={8} align="center" wrap>
        <ParamButtons
          keys={STREAM_SEND_KEYS}
          list={form.params}
          onInsert={editing.insert}
          onSave={editing.saveParams}
        />
        <TemplateBar
          target={target}
          dirty={dirty}
          currentMessage={() => ({
            type: target.brokerType,
            payload: form.payload,
            headers: form.headers,
            ...(form.subject ? { subject: form.subject } : {}),
            paramsV1: form.params,
          })}
          onSelect={(record) => {
            setLoadingTemplate(true);
            load(record);
          }}
        />
        {needsSubject && (
          <SubjectChoice
            subjects={subjects!}
            value={form.subject}
            onChange={(subject) => setForm({ ...form, subject })}
          />
        )}
      </Flex>
      {loadingTemplate ? (
        <Spin />
      ) : (
        <PayloadHeadersSections
          form={form}
          editing={editing}
          heights={[250, 250]}
          headersInvalid={headerObject === null}
        />
      )}
      <SubmitRow
        keys={STREAM_SEND_KEYS}
        look="framed"
        disabled={!valid || busy}
        submitting={busy}
        onSubmit={() => void submit()}
        repeat={repeat}
        onRepeat={setRepeat}
      />
    </Flex>
  );
}

// The required subject choice of a NATS send form or template.
export function SubjectChoice({
  subjects,
  value,
  onChange,
}: {
  subjects: string[];
  value: string | undefined;
  onChange: (subject: string) => void;
}) {
  const { t } = useTranslation();
  // A stream's subject may be a wildcard ("orders.>"): it is offered as a start, and a message goes
  // only to a concrete subject written from it.
  const wrong = value !== undefined && value !== '' && !isConcreteSubject(value);
  return (
    <Form.Item
      label={t('brokerScreens.subject')}
      required
      style={{ margin: 0 }}
      validateStatus={wrong ? 'error' : undefined}
      help={wrong ? t('brokerScreens.concreteSubject') : undefined}
    >
      <AutoComplete
        aria-label={t('brokerScreens.subject')}
        style={{ minWidth: 200 }}
        placeholder={t('brokerScreens.chooseValue')}
        value={value}
        options={subjects.map((s) => ({ value: s, label: s }))}
        onChange={onChange}
      />
    </Form.Item>
  );
}

// Loads a template by id for a send panel opened from "Использовать шаблон".
export async function loadTemplate(id: number): Promise<TemplateRecord> {
  return endpoints.getTemplate(id);
}

// A stream broker's send panel, open while `target` names the stream or group that is sent to. A
// message sent is told with `sent` and refreshes the lists that show it.
export function StreamSendPanel({
  title,
  target,
  loading,
  subjects,
  template,
  send,
  sent,
  onClose,
}: {
  title: string;
  target: TemplateTarget | undefined;
  // A spinner in place of the form.
  loading?: boolean;
  subjects?: string[];
  template?: TemplateRecord;
  send: (values: SendValues) => Promise<unknown>;
  sent: string;
  onClose: () => void;
}) {
  const client = useQueryClient();
  return (
    <SidePanel open={target !== undefined} title={title} onClose={onClose}>
      {loading ? (
        <Spin />
      ) : (
        target && (
          <StreamSendForm
            target={target}
            template={template}
            subjects={subjects}
            onDone={onClose}
            onSend={async (values) => {
              await send(values);
              toast.success(sent);
              await client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
            }}
          />
        )
      )}
    </SidePanel>
  );
}
