// The side panel that hosts a send form, and the send frame of the stream brokers' messages:
// parameter buttons, the template bar, an optional subject choice, the payload and header editors,
// the repeat count and the delay between sends.
import {
  ClockCircleOutlined,
  CloseOutlined,
  CopyOutlined,
  GlobalOutlined,
  NodeIndexOutlined,
  PushpinFilled,
  PushpinOutlined,
  SlidersOutlined,
} from '@ant-design/icons';
import { Button, Collapse, Drawer, Flex, Form, Input, InputNumber, Popover, Select, Spin, Tooltip, Typography } from 'antd';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useDrawerZIndex } from '../../contexts/drawers';
import { useSettings } from '../../contexts/settings';
import { endpoints, type TemplateRecord } from '../../lib/api/endpoints';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { CodeEditor } from '../common/CodeEditor/CodeEditor';
import { TemplateBar, type TemplateTarget } from '../common/TemplateBar';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { insertAt, nextParamKey, parseParams, placeholderOf, renamePlaceholders } from '../Params/paramLogic';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { templateParams } from '../Templates/templateLogic';
import { headersText, parseHeaders, withGlobalDefaults } from './screenLogic';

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
  const { lock, updateSettings } = useSettings();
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
          <Tooltip title={lock ? t('brokerScreens.unpin') : t('brokerScreens.pin')}>
            <Button
              type="text"
              aria-label={lock ? t('brokerScreens.unpin') : t('brokerScreens.pin')}
              icon={lock ? <PushpinFilled /> : <PushpinOutlined />}
              onClick={() => void updateSettings({ lock: !lock })}
            />
          </Tooltip>
          <Button type="text" aria-label="close" icon={<CloseOutlined />} onClick={onClose} />
        </Flex>
      }
    >
      <div
        className="vorn-side-panel-edge"
        onPointerDown={(e) => {
          e.preventDefault();
          const move = (m: PointerEvent) => setWidth(Math.max(360, window.innerWidth - m.clientX));
          const up = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
          };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
        }}
      />
      {children}
    </Drawer>
  );
}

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
  const { t } = useTranslation();
  const { lock } = useSettings();
  const globals = useEndpointQuery('getUserParameters', [], { meta: { silent: true } });
  const [initial, setInitial] = useState<FormState>(() => fromTemplate(template));
  const [form, setForm] = useState<FormState>(initial);
  const [revision, setRevision] = useState(0);
  const [iteration, setIteration] = useState<number | null>(null);
  const [interval, setInterval] = useState('');
  const [busy, setBusy] = useState(false);
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalsOpen, setGlobalsOpen] = useState(false);
  const cursor = useRef<{ field: 'payload' | 'headers'; row: number; column: number }>({ field: 'payload', row: 1, column: 1 });
  const headerObject = parseHeaders(form.headers);
  const needsSubject = (subjects?.length ?? 0) > 0;
  const valid = headerObject !== null && (!needsSubject || !!form.subject) && (subjects === undefined || needsSubject);
  const dirty = JSON.stringify(form) !== JSON.stringify(initial);

  const load = (record: TemplateRecord) => {
    const next = fromTemplate(record);
    setInitial(next);
    setForm(next);
    setRevision((r) => r + 1);
    setLoadingTemplate(false);
  };
  const edit = (field: 'payload' | 'headers', text: string) =>
    setForm((f) => {
      const next = { ...f, [field]: text };
      return { ...next, params: parseParams([next.payload, next.headers], f.params) };
    });
  const insert = () => {
    const key = nextParamKey(form.params, form.params.length + 1);
    const { field, row, column } = cursor.current;
    setRevision((r) => r + 1);
    setForm({
      ...form,
      [field]: insertAt(form[field], row, column, placeholderOf(key)),
      params: [...form.params, { key, value: { type: 'DEFAULT' } }],
    });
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
        subject: form.subject,
        ...(iteration ? { iteration } : {}),
        ...(interval.trim() ? { interval: interval.trim() } : {}),
      });
      if (!lock) {
        setForm(initial);
        setRevision((r) => r + 1);
        onDone();
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <Flex vertical gap={12} className="vorn-send-frame">
      <Flex gap={8} align="center" wrap>
        <Tooltip title={t('brokerScreens.send.params')}>
          <Button icon={<SlidersOutlined />} aria-label={t('brokerScreens.send.params')} onClick={() => setParamsOpen(true)} />
        </Tooltip>
        <Tooltip title={t('brokerScreens.send.insertParam')}>
          <Button icon={<NodeIndexOutlined />} aria-label={t('brokerScreens.send.insertParam')} onClick={insert} />
        </Tooltip>
        <Tooltip title={t('brokerScreens.send.globalParams')}>
          <Button icon={<GlobalOutlined />} aria-label={t('brokerScreens.send.globalParams')} onClick={() => setGlobalsOpen(true)} />
        </Tooltip>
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
          <Form.Item label={t('brokerScreens.subject')} required style={{ margin: 0 }}>
            <Select
              aria-label={t('brokerScreens.subject')}
              style={{ minWidth: 200 }}
              placeholder={t('brokerScreens.chooseValue')}
              value={form.subject}
              options={subjects!.map((s) => ({ value: s, label: s }))}
              onChange={(subject) => setForm({ ...form, subject })}
            />
          </Form.Item>
        )}
      </Flex>
      {loadingTemplate ? (
        <Spin />
      ) : (
        <Collapse
          defaultActiveKey={['payload', 'headers']}
          items={[
            {
              key: 'payload',
              label: t('brokerScreens.payload'),
              extra: (
                <Button
                  size="small"
                  type="text"
                  icon={<CopyOutlined />}
                  aria-label={t('brokerScreens.copy')}
                  onClick={(e) => {
                    e.stopPropagation();
                    void navigator.clipboard?.writeText(form.payload);
                    toast.success(t('brokerScreens.copied'));
                  }}
                />
              ),
              children: (
                <div data-testid="send-payload">
                  <CodeEditor
                    key={`p${revision}`}
                    initialValue={form.payload}
                    onChange={(v) => edit('payload', v)}
                    onCursor={(row, column) => (cursor.current = { field: 'payload', row, column })}
                    language="json"
                    height={250}
                  />
                </div>
              ),
            },
            {
              key: 'headers',
              label: t('brokerScreens.headers'),
              children: (
                <div data-testid="send-headers">
                  <CodeEditor
                    key={`h${revision}`}
                    initialValue={form.headers}
                    onChange={(v) => edit('headers', v)}
                    onCursor={(row, column) => (cursor.current = { field: 'headers', row, column })}
                    language="json"
                    height={250}
                  />
                  {headerObject === null && <Typography.Text type="danger">{t('validation:json')}</Typography.Text>}
                </div>
              ),
            },
          ]}
        />
      )}
      <Flex gap={12} align="center" wrap>
        <Button type="primary" disabled={!valid || busy} onClick={() => void submit()}>
          {busy ? t('brokerScreens.send.validating') : t('brokerScreens.send.submit')}
        </Button>
        <Typography.Text>{t('brokerScreens.send.iterations')}</Typography.Text>
        <InputNumber
          min={1}
          aria-label={t('brokerScreens.send.iterations')}
          placeholder={t('brokerScreens.enterValue')}
          value={iteration}
          onChange={(v) => setIteration(typeof v === 'number' ? v : null)}
        />
        <Popover
          trigger="click"
          content={
            <Flex vertical gap={4}>
              <Typography.Text>{t('brokerScreens.send.delay')}</Typography.Text>
              <Input
                aria-label={t('brokerScreens.send.delay')}
                placeholder="P00DT00H00M00S"
                value={interval}
                onChange={(e) => setInterval(e.target.value)}
              />
            </Flex>
          }
        >
          <Tooltip title={t('brokerScreens.send.timeout')}>
            <Button icon={<ClockCircleOutlined />} aria-label={t('brokerScreens.send.timeout')} />
          </Tooltip>
        </Popover>
      </Flex>
      <UserParamsDrawer
        open={paramsOpen}
        list={form.params}
        onClose={() => setParamsOpen(false)}
        onSave={(list, renames) => {
          setRevision((r) => r + 1);
          setForm({
            ...form,
            params: list,
            payload: renamePlaceholders(form.payload, renames),
            headers: renamePlaceholders(form.headers, renames),
          });
        }}
      />
      <GlobalParamsDrawer open={globalsOpen} onClose={() => setGlobalsOpen(false)} />
    </Flex>
  );
}

// Loads a template by id for a send panel opened from "Использовать шаблон".
export async function loadTemplate(id: number): Promise<TemplateRecord> {
  return endpoints.getTemplate(id);
}
