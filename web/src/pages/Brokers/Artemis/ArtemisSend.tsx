// The Artemis send form in the side panel: "Создать ID сообщения", "Устойчивая", the body and
// headers editors whose placeholders become local parameters; a send carries the user's global
// parameter in place of each local "DEFAULT" one of the same key.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Button, Checkbox, Collapse, Drawer, Flex, Form, Tooltip } from 'antd';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { CodeEditor } from '../../../components/common/CodeEditor/CodeEditor';
import { parseParams, renamePlaceholders } from '../../../components/Params/paramLogic';
import type { TemplateRecord } from '../../../lib/api/endpoints';
import { useEndpointQuery } from '../../../lib/api/queryClient';
import { toast } from '../../../lib/toast';
import type { LocalParameter } from '../../../redux/store';
import { run, useWrite } from '../Rabbit/brokerApi';
import { CopyExtra } from '../Rabbit/kit';
import { SendFrame, type SendSettings } from '../Rabbit/messageKit';
import { isJsonObjectText, jsonText, parseJsonObject, sendErrors } from '../Rabbit/rabbitLogic';
import { sendParams } from './artemisLogic';
import { useArtemisBroker } from './ArtemisOverview';

export interface ArtemisMessageValues {
  body: string;
  headers: string;
  createMessageId: boolean;
  durable: boolean;
}

export function artemisValues(template?: Record<string, unknown>): ArtemisMessageValues {
  return {
    body: typeof template?.body === 'string' ? template.body : '',
    headers: jsonText(template?.headers),
    createMessageId: template?.createMessageId !== false,
    durable: template?.durable === true,
  };
}

export function renameArtemisValues(v: ArtemisMessageValues, renames: [string, string][]): ArtemisMessageValues {
  return { ...v, body: renamePlaceholders(v.body, renames), headers: renamePlaceholders(v.headers, renames) };
}

export function ArtemisMessageFields({
  values,
  onChange,
  revision,
  params,
  onParams,
}: {
  values: ArtemisMessageValues;
  onChange: (v: ArtemisMessageValues) => void;
  revision: number;
  params: LocalParameter[];
  onParams: (p: LocalParameter[]) => void;
}) {
  const { t } = useTranslation();
  const latest = useRef(values);
  latest.current = values;
  const edit = (patch: Partial<ArtemisMessageValues>) => {
    const next = { ...latest.current, ...patch };
    onChange(next);
    onParams(parseParams([next.body, next.headers], params));
  };
  const c = (k: string) => t(`artemisScreens.send.${k}`);
  const invalid = isJsonObjectText(values.headers) ? undefined : t('validation:json');
  return (
    <Form layout="vertical" data-testid="artemis-message-form">
      <Flex gap={16} style={{ marginBottom: 12 }}>
        <Checkbox checked={values.createMessageId} onChange={(e) => edit({ createMessageId: e.target.checked })}>
          {c('createMessageId')}{' '}
          <Tooltip title={c('createMessageIdHint')}>
            <InfoCircleOutlined />
          </Tooltip>
        </Checkbox>
        <Checkbox checked={values.durable} onChange={(e) => edit({ durable: e.target.checked })}>
          {c('durable')}
        </Checkbox>
      </Flex>
      <Collapse
        defaultActiveKey={['body', 'headers']}
        items={[
          {
            key: 'body',
            label: c('body'),
            extra: <CopyExtra text={() => latest.current.body} />,
            children: (
              <div data-testid="body-editor">
                <CodeEditor
                  key={`b${revision}`}
                  initialValue={values.body}
                  onChange={(body) => edit({ body })}
                  height={250}
                />
              </div>
            ),
          },
          {
            key: 'headers',
            label: c('headers'),
            children: (
              <Form.Item validateStatus={invalid ? 'error' : ''} help={invalid} style={{ margin: 0 }}>
                <div data-testid="headers-editor">
                  <CodeEditor
                    key={`h${revision}`}
                    initialValue={values.headers}
                    onChange={(headers) => edit({ headers })}
                    language="json"
                    height={250}
                  />
                </div>
              </Form.Item>
            ),
          },
        ]}
      />
    </Form>
  );
}

export function ArtemisSendPanel({
  open,
  template,
  onClose,
  title,
}: {
  open: boolean;
  template?: Record<string, unknown>;
  onClose: () => void;
  title?: string;
}) {
  const { t } = useTranslation();
  return (
    <Drawer open={open} size={720} title={title ?? t('queueScreens.sendMessage')} onClose={onClose} destroyOnHidden>
      {open && <ArtemisSendForm template={template} onDone={onClose} />}
    </Drawer>
  );
}

function ArtemisSendForm({ template, onDone }: { template?: Record<string, unknown>; onDone: () => void }) {
  const { t } = useTranslation();
  const broker = useArtemisBroker();
  const { addressName = '', queueName = '' } = useParams();
  const [initial, setInitial] = useState(() => artemisValues(template));
  const [values, setValues] = useState(initial);
  const [params, setParams] = useState<LocalParameter[]>(() =>
    Array.isArray(template?.paramsV1) ? (template.paramsV1 as LocalParameter[]) : [],
  );
  const [revision, setRevision] = useState(0);
  const [settings, setSettings] = useState<SendSettings>({ iteration: 1, interval: '' });
  const [locked, setLocked] = useState(false);
  const globals = useEndpointQuery('getUserParameters', [], { meta: { silent: true } });
  const send = useWrite(
    (body: Record<string, unknown>) => run('sendMessage', { brokerName: broker, addressName, queueName, body }),
    {
      success: t('queueScreens.sent'),
      invalidate: ['useAllMessages'],
      onSuccess: () => {
        if (locked) return;
        setValues(initial);
        setParams([]);
        setRevision((r) => r + 1);
        onDone();
      },
    },
  );
  const submit = () => {
    const errors = sendErrors({ headers: values.headers });
    if (errors.length > 0) {
      toast.error('Validation Error', errors.join('\n'));
      return;
    }
    send.mutate({
      type: 'ARTEMIS',
      body: values.body,
      createMessageId: values.createMessageId,
      durable: values.durable,
      headers: parseJsonObject(values.headers),
      iteration: settings.iteration,
      interval: settings.interval || undefined,
      params: sendParams(params, globals.data),
    });
  };
  const load = (tpl?: TemplateRecord) => {
    const body = (tpl?.template ?? {}) as Record<string, unknown>;
    const v = artemisValues(body);
    setInitial(v);
    setValues(v);
    setParams(Array.isArray(body.paramsV1) ? (body.paramsV1 as LocalParameter[]) : []);
    setRevision((r) => r + 1);
  };
  return (
    <SendFrame
      target={{ brokerType: 'ARTEMIS', brokerName: broker, queueName, parent: addressName }}
      current={() => ({ type: 'ARTEMIS', ...values, headers: values.headers, paramsV1: params })}
      dirty={JSON.stringify(values) !== JSON.stringify(initial)}
      onTemplate={load}
      params={params}
      onParams={(list, renames) => {
        setParams(list);
        setValues((v) => renameArtemisValues(v, renames));
        setRevision((r) => r + 1);
      }}
      repeat
      settings={settings}
      onSettings={setSettings}
      locked={locked}
      onLocked={setLocked}
    >
      <ArtemisMessageFields
        values={values}
        onChange={setValues}
        revision={revision}
        params={params}
        onParams={setParams}
      />
      <Flex justify="flex-end">
        <Button type="primary" disabled={send.isPending} onClick={submit}>
          {t('queueScreens.send')}
        </Button>
      </Flex>
    </SendFrame>
  );
}
