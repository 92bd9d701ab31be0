// The Artemis send form in the side panel: "Создать ID сообщения", "Устойчивая", the body and
// headers editors whose placeholders become local parameters; a send carries the user's global
// parameter in place of each local "DEFAULT" one of the same key.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Checkbox, Collapse, Flex, Form, Tooltip } from 'antd';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { renamePlaceholders } from '../../../components/Params/paramLogic';
import { useEndpointQuery } from '../../../lib/api/queryClient';
import { toast } from '../../../lib/toast';
import { run } from '../../../components/BrokerScreens/queueApi';
import { jsonText, parseJsonObject, sendErrors } from '../../../components/BrokerScreens/queueLogic';
import {
  bodySection,
  headersSection,
  useMessageEdit,
  QueueSendForm,
  SendDrawer,
  useQueueSend,
  useSendState,
  type MessageFieldsProps,
  type MessageKind,
} from '../../../components/BrokerScreens/QueueSend';
import { sendParams } from './artemisLogic';
import { useArtemisBroker } from './ArtemisOverview';
import { sendInterval } from '../../../lib/utils/duration';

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

const ARTEMIS_MESSAGE: MessageKind<ArtemisMessageValues> = {
  fromTemplate: artemisValues,
  rename: renameArtemisValues,
};

export function ArtemisMessageFields(fields: MessageFieldsProps<ArtemisMessageValues>) {
  const { t } = useTranslation();
  const { values, revision } = fields;
  const { latest, edit } = useMessageEdit(fields, (v) => [v.body, v.headers]);
  const c = (k: string) => t(`artemisScreens.send.${k}`);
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
          bodySection('body', c('body'), { values, latest, edit, revision }, 250),
          headersSection(c('headers'), values.headers, revision, (headers) => edit({ headers }), 250),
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
    <SendDrawer open={open} title={title ?? t('queueScreens.sendMessage')} onClose={onClose}>
      <ArtemisSendForm template={template} onDone={onClose} />
    </SendDrawer>
  );
}

function ArtemisSendForm({ template, onDone }: { template?: Record<string, unknown>; onDone: () => void }) {
  const broker = useArtemisBroker();
  const { addressName = '', queueName = '' } = useParams();
  const s = useSendState(ARTEMIS_MESSAGE, template, true);
  const globals = useEndpointQuery('getUserParameters', [], { meta: { silent: true } });
  const send = useQueueSend(
    s,
    (body) => run('sendMessage', { brokerName: broker, addressName, queueName, body }),
    'useAllMessages',
    onDone,
  );
  const submit = () => {
    const { values, params, settings } = s;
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
      interval: sendInterval(settings.interval) ?? undefined,
      params: sendParams(params, globals.data),
    });
  };
  return (
    <QueueSendForm
      state={s}
      target={{ brokerType: 'ARTEMIS', brokerName: broker, queueName, parent: addressName }}
      type="ARTEMIS"
      pending={send.isPending}
      onSubmit={submit}
    >
      <ArtemisMessageFields
        values={s.values}
        onChange={s.setValues}
        revision={s.revision}
        params={s.params}
        onParams={s.setParams}
      />
    </QueueSendForm>
  );
}
