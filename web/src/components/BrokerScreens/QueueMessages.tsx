// Message pieces of the RabbitMQ and Artemis areas: the sort select, the extended date/size
// filter, the column settings of the message table, the message view with its "Формат"
// conversion, the add-as-template dialog and the send frame (templates, iterations, interval,
// parameter drawers, lock).
import {
  DownloadOutlined,
  DownOutlined,
  SettingOutlined,
  SlidersOutlined,
  UpOutlined,
  GlobalOutlined,
} from '@ant-design/icons';
import {
  Button,
  Checkbox,
  DatePicker,
  Flex,
  Form,
  Input,
  InputNumber,
  Modal,
  Popover,
  Select,
  Switch,
  Tooltip,
  Typography,
} from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { CodeViewer } from '../common/CodeEditor/CodeEditor';
import { TemplateBar, type TemplateTarget } from '../common/TemplateBar';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { useSettings } from '../../contexts/settings';
import { endpoints, type TemplateRecord } from '../../lib/api/endpoints';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { convertBody, detectContentType, formatOf, type BodyFormat } from '../../pages/Rest/restLogic';
import {
  applyMessageFilter,
  clearMessageFilter,
  parseUrlDate,
  validateMessageFilter,
  type FilterKind,
  type MessageFilterValues,
} from './queueLogic';
import { HintButton } from '../common/HintButton';
import { SendDelayInput } from '../common/DurationInput';

// ----- sort order ------------------------------------------------------------------------------

export function SortSelect({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  return (
    <Flex align="center" gap={6}>
      <Typography.Text>{t('messageScreens.sortOrder')}</Typography.Text>
      <Select
        aria-label={t('messageScreens.sortOrder')}
        style={{ width: 170 }}
        value={value}
        onChange={onChange}
        options={[
          { value: 'NEWEST_FIRST', label: t('messageScreens.newestFirst') },
          { value: 'OLDEST_FIRST', label: t('messageScreens.oldestFirst') },
        ]}
      />
    </Flex>
  );
}

// ----- extended filter -------------------------------------------------------------------------

const DATE_FORMAT = 'DD.MM.YYYY HH:mm:ss';

export function MessageFilter({
  loading,
  onDownload,
  extra,
  onApply,
  onClear,
}: {
  loading: boolean;
  onDownload: () => void;
  extra?: ReactNode;
  onApply?: (next: URLSearchParams) => URLSearchParams;
  onClear?: (next: URLSearchParams) => URLSearchParams;
}) {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const initialKind: FilterKind = params.get('fromSize') || params.get('toSize') ? 'SIZE' : 'DATE';
  const [f, setF] = useState<MessageFilterValues>(() => ({
    kind: initialKind,
    fromDate: parseUrlDate(params.get('fromDate')) ?? null,
    toDate: parseUrlDate(params.get('toDate')) ?? null,
    fromSize: params.get('fromSize') ? Number(params.get('fromSize')) : null,
    toSize: params.get('toSize') ? Number(params.get('toSize')) : null,
  }));
  const errors = validateMessageFilter(f);
  const valid = Object.keys(errors).length === 0;
  const err = (k: keyof typeof errors) => (errors[k] ? t(`messageScreens.errors.${errors[k]}`) : undefined);
  const day = (d: Date | null | undefined) => (d ? dayjs(d) : null);
  return (
    <Form layout="vertical" className="vorn-message-filter" data-testid="message-filter">
      <Flex gap={12} wrap align="flex-start">
        <Form.Item label={t('messageScreens.searchType')}>
          <Select
            aria-label={t('messageScreens.searchType')}
            style={{ width: 130 }}
            value={f.kind}
            onChange={(kind: FilterKind) => setF({ kind, fromDate: null, toDate: null, fromSize: null, toSize: null })}
            options={[
              { value: 'DATE', label: t('messageScreens.byDate') },
              { value: 'SIZE', label: t('messageScreens.bySize') },
            ]}
          />
        </Form.Item>
        {f.kind === 'DATE' ? (
          <>
            <Form.Item
              label={t('messageScreens.from')}
              validateStatus={err('fromDate') ? 'error' : ''}
              help={err('fromDate')}
            >
              <DatePicker
                showTime
                format={DATE_FORMAT}
                aria-label={`${t('messageScreens.from')} date`}
                value={day(f.fromDate)}
                onChange={(d: Dayjs | null) => setF({ ...f, fromDate: d ? d.toDate() : null })}
              />
            </Form.Item>
            <Form.Item
              label={t('messageScreens.to')}
              validateStatus={err('toDate') ? 'error' : ''}
              help={err('toDate')}
            >
              <DatePicker
                showTime
                format={DATE_FORMAT}
                aria-label={`${t('messageScreens.to')} date`}
                value={day(f.toDate)}
                onChange={(d: Dayjs | null) => setF({ ...f, toDate: d ? d.toDate() : null })}
              />
            </Form.Item>
          </>
        ) : (
          <>
            <Form.Item
              label={t('messageScreens.from')}
              validateStatus={err('fromSize') ? 'error' : ''}
              help={err('fromSize')}
            >
              <InputNumber
                aria-label={`${t('messageScreens.from')} size`}
                value={f.fromSize}
                onChange={(v) => setF({ ...f, fromSize: v === null ? null : Number(v) })}
              />
            </Form.Item>
            <Form.Item
              label={t('messageScreens.to')}
              validateStatus={err('toSize') ? 'error' : ''}
              help={err('toSize')}
            >
              <InputNumber
                aria-label={`${t('messageScreens.to')} size`}
                value={f.toSize}
                onChange={(v) => setF({ ...f, toSize: v === null ? null : Number(v) })}
              />
            </Form.Item>
          </>
        )}
        {extra}
        <Form.Item label=" ">
          <Flex gap={8}>
            <Button
              type="primary"
              disabled={!valid}
              onClick={() => {
                const next = applyMessageFilter(params, f);
                setParams(onApply ? onApply(next) : next);
              }}
            >
              {t('messageScreens.apply')}
            </Button>
            <Button
              onClick={() => {
                setF({ kind: 'DATE', fromDate: null, toDate: null, fromSize: null, toSize: null });
                const next = clearMessageFilter(params);
                setParams(onClear ? onClear(next) : next);
              }}
            >
              {t('messageScreens.clearAll')}
            </Button>
            <HintButton
              hint={t('messageScreens.download')}
              icon={<DownloadOutlined />}
              disabled={loading}
              onClick={onDownload}
            />
          </Flex>
        </Form.Item>
      </Flex>
    </Form>
  );
}

export function FilterToggle({ open, onClick }: { open: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <Button type="link" onClick={onClick}>
      {t('messageScreens.filter')} {open ? <UpOutlined /> : <DownOutlined />}
    </Button>
  );
}

// Saves text as a browser download.
export function saveText(fileName: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// ----- column settings -------------------------------------------------------------------------

export interface MessageColumn {
  id: string;
  header: string;
}

// The visible columns of a message table kind, from the saved table settings.
export function useMessageColumns(kind: string, columns: MessageColumn[]) {
  const { t } = useTranslation();
  const { tableSettings, updateSettings } = useSettings();
  const entry = tableSettings.find((e) => e.type === kind);
  const hidden = new Set((entry?.columns ?? []).filter((c) => c.isVisible === false).map((c) => c.name));
  const visible = columns.filter((c) => !hidden.has(c.id)).map((c) => c.id);
  const setVisible = (id: string, on: boolean) => {
    const next = columns.map((c) => ({
      name: c.id,
      isVisible: c.id === id ? on : !hidden.has(c.id),
      width: entry?.columns?.find((x) => x.name === c.id)?.width,
    }));
    const others = tableSettings.filter((e) => e.type !== kind);
    void updateSettings({ tableSettings: [...others, { type: kind, columns: next }] });
  };
  const settings = (
    <Popover
      trigger="click"
      title={t('messageScreens.tableSettings')}
      content={
        <Flex vertical gap={4}>
          {columns.map((c) => (
            <Checkbox key={c.id} checked={visible.includes(c.id)} onChange={(e) => setVisible(c.id, e.target.checked)}>
              {c.header}
            </Checkbox>
          ))}
        </Flex>
      }
    >
      <Tooltip title={t('messageScreens.tableSettings')}>
        <Button icon={<SettingOutlined />} aria-label={t('messageScreens.tableSettings')} />
      </Tooltip>
    </Popover>
  );
  return { visible, settings };
}

// ----- message view ----------------------------------------------------------------------------

const FORMATS: BodyFormat[] = ['TEXT', 'JSON', 'XML'];

function Converted({ text }: { text: string }) {
  const { t } = useTranslation();
  const detected = useMemo(() => formatOf(detectContentType(undefined, text).type), [text]);
  const [format, setFormat] = useState<BodyFormat>(detected);
  const out = convertBody(text, detected, format);
  const shown = format === 'JSON' && !out.error ? formatJson(out.text) : out.text;
  return (
    <Flex vertical gap={6}>
      <Flex gap={8} align="center">
        <Typography.Text>{t('messageScreens.format')}</Typography.Text>
        <Select
          size="small"
          aria-label={t('messageScreens.format')}
          style={{ width: 110 }}
          value={format}
          onChange={setFormat}
          options={FORMATS.map((f) => ({ value: f, label: f }))}
        />
        <Button
          size="small"
          onClick={() => {
            void navigator.clipboard?.writeText(shown);
            toast.success(t('messageScreens.copied'));
          }}
        >
          {t('messageScreens.copy')}
        </Button>
      </Flex>
      {out.error && <Typography.Text type="danger">{t('messageScreens.convertError')}</Typography.Text>}
      <CodeViewer
        value={shown}
        language={format === 'JSON' ? 'json' : format === 'XML' ? 'xml' : 'plaintext'}
        height={180}
      />
    </Flex>
  );
}

function formatJson(text: string) {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

export interface ViewTab {
  key: string;
  label: string;
  text: string;
  // Shown with the "Формат" conversion and the copy button.
  convertible: boolean;
}

export function MessageView({
  tabs,
  side,
  onAddTemplate,
}: {
  tabs: ViewTab[];
  side: { label: string; value: ReactNode }[];
  onAddTemplate: () => void;
}) {
  const { t } = useTranslation();
  const [active, setActive] = useState(tabs[0]?.key);
  const tab = tabs.find((x) => x.key === active) ?? tabs[0];
  return (
    <Flex gap={16} className="vorn-message-view" data-testid="message-view" onClick={(e) => e.stopPropagation()}>
      <Flex vertical gap={8} style={{ flex: 1, minWidth: 0 }}>
        <Flex gap={6} align="center">
          {tabs.map((x) => (
            <Button
              key={x.key}
              size="small"
              type={x.key === tab?.key ? 'primary' : 'default'}
              onClick={() => setActive(x.key)}
            >
              {x.label}
            </Button>
          ))}
          <span style={{ flex: 1 }} />
          <Button type="link" size="small" onClick={onAddTemplate}>
            {t('messageScreens.addAsTemplate')}
          </Button>
        </Flex>
        {tab &&
          (tab.convertible ? (
            <Converted key={tab.key} text={tab.text} />
          ) : (
            <CodeViewer key={tab.key} value={tab.text} language="json" height={180} />
          ))}
      </Flex>
      <Flex vertical gap={4} style={{ width: 200 }}>
        {side.map((s) => (
          <div key={s.label}>
            <Typography.Text type="secondary">{s.label}</Typography.Text>
            <div>{s.value}</div>
          </div>
        ))}
      </Flex>
    </Flex>
  );
}

// ----- add as template -------------------------------------------------------------------------

export function AddAsTemplateModal({
  target,
  body,
  onClose,
}: {
  target: TemplateTarget;
  body?: Record<string, unknown>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  return (
    <Modal
      open={body !== undefined}
      title={t('messageScreens.addAsTemplate')}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: name.trim() === '', loading: busy }}
      onCancel={onClose}
      onOk={async () => {
        setBusy(true);
        try {
          await endpoints.addTemplate({ ...target, templateName: name.trim(), body });
          toast.success(t('topics.templates.created'));
          setName('');
          onClose();
        } finally {
          setBusy(false);
        }
      }}
      destroyOnHidden
    >
      <Input
        autoFocus
        aria-label={t('templatesArea.namePlaceholder')}
        placeholder={t('templatesArea.namePlaceholder')}
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
    </Modal>
  );
}

// ----- send frame ------------------------------------------------------------------------------

export interface SendSettings {
  iteration: number;
  interval: string;
}

// The frame around a send form: the template picker, iterations and interval, the local and
// global parameter drawers and the lock that keeps the panel open after a send.
export function SendFrame({
  target,
  current,
  dirty,
  onTemplate,
  params,
  onParams,
  repeat,
  settings,
  onSettings,
  locked,
  onLocked,
  children,
}: {
  target: TemplateTarget;
  current: () => Record<string, unknown>;
  dirty: boolean;
  onTemplate: (t: TemplateRecord) => void;
  params: LocalParameter[];
  onParams: (list: LocalParameter[], renames: [string, string][]) => void;
  repeat: boolean;
  settings: SendSettings;
  onSettings: (s: SendSettings) => void;
  locked: boolean;
  onLocked: (v: boolean) => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const [local, setLocal] = useState(false);
  const [global, setGlobal] = useState(false);
  return (
    <Flex vertical gap={12} data-testid="send-frame">
      <Flex gap={8} align="center" wrap>
        <TemplateBar target={target} currentMessage={current} dirty={dirty} onSelect={onTemplate} />
        <HintButton hint={t('templateParams.drawer.local')} icon={<SlidersOutlined />} onClick={() => setLocal(true)} />
        <HintButton
          hint={t('templateParams.drawer.global')}
          icon={<GlobalOutlined />}
          onClick={() => setGlobal(true)}
        />
        <span style={{ flex: 1 }} />
        <label>
          <Switch size="small" checked={locked} onChange={onLocked} aria-label={t('messageScreens.lock')} />{' '}
          {t('messageScreens.lock')}
        </label>
      </Flex>
      {repeat && (
        <Flex gap={12} align="center">
          <label>
            {t('messageScreens.iterations')}{' '}
            <InputNumber
              min={1}
              aria-label={t('messageScreens.iterations')}
              value={settings.iteration}
              onChange={(v) => onSettings({ ...settings, iteration: Math.max(1, Number(v ?? 1)) })}
            />
          </label>
          <label>
            {t('messageScreens.interval')}{' '}
            <SendDelayInput
              style={{ width: 120 }}
              label={t('messageScreens.interval')}
              refused={t('brokerScreens.send.delayInvalid')}
              value={settings.interval}
              onChange={(interval) => onSettings({ ...settings, interval })}
            />
          </label>
        </Flex>
      )}
      {children}
      <UserParamsDrawer open={local} list={params} onClose={() => setLocal(false)} onSave={onParams} />
      <GlobalParamsDrawer open={global} onClose={() => setGlobal(false)} />
    </Flex>
  );
}
