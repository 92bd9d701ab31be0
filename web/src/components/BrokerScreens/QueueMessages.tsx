// Message pieces of the RabbitMQ and Artemis areas: the message view with its "Формат"
// conversion, the add-as-template dialog and the send frame (templates, iterations, interval,
// parameter drawers, lock).
import { SlidersOutlined, GlobalOutlined } from '@ant-design/icons';
import { Button, Flex, Input, InputNumber, Modal, Select, Switch, Typography } from 'antd';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeViewer } from '../common/CodeEditor/CodeEditor';
import { TemplateBar, type TemplateTarget } from '../common/TemplateBar';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { endpoints, type TemplateRecord } from '../../lib/api/endpoints';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';
import { convertBody, detectContentType, formatOf, type BodyFormat } from '../../pages/Rest/restLogic';
import { HintButton } from '../common/HintButton';
import { SendDelayInput } from '../common/DurationInput';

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
  onAddTemplate?: () => void;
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
          {onAddTemplate && (
            <Button type="link" size="small" onClick={onAddTemplate}>
              {t('messageScreens.addAsTemplate')}
            </Button>
          )}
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
