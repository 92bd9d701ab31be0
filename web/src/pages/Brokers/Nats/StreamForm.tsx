// The stream form of the side panels "Создать поток" and "Обновить поток".
import { Form, Input, Select } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { CustomParametersAccordion } from '../../../components/BrokerScreens/CustomParametersAccordion';
import { usePanelForm } from '../../../components/BrokerScreens/Parts';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { toast } from '../../../lib/toast';
import { trimDeep } from '../../../lib/utils/format';
import { natsApi, type NatsConfig, type NatsStream } from './natsApi';
import { editorInitial, NATS_PARAM_DEFS, NATS_PARAM_KEYS, streamCreateBody } from './natsLogic';

interface Values {
  name: string;
  config: NatsConfig;
}

export function StreamFormPanel({
  open,
  brokerName,
  stream,
  onClose,
}: {
  open: boolean;
  brokerName: string;
  // The stream being edited; none for a new one.
  stream?: NatsStream;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const editing = !!stream;
  const start = (): Values => ({
    name: stream?.name ?? '',
    config: { ...(stream?.config ?? {}), subjects: stream?.config?.subjects ?? [] },
  });
  const { values, setValues, initial, opened, busy, changed, submit: run } = usePanelForm<Values>(open, start);
  const valid = values.name.trim() !== '';
  const refresh = () => client.invalidateQueries({ queryKey: ['useFavoriteBroker'] });
  const submit = () =>
    run(async () => {
      void refresh();
      if (editing) {
        await natsApi.updateStream(brokerName, values.name, trimDeep(values.config));
        toast.success(t('natsArea.toasts.updated'));
      } else {
        await natsApi.createStream(brokerName, streamCreateBody(trimDeep(values)));
        toast.success(t('natsArea.toasts.created'));
      }
      await refresh();
      await client.invalidateQueries({ queryKey: ['useNatsStream'] });
      onClose();
    });
  return (
    <SideDrawer
      open={open}
      size={640}
      title={editing ? t('natsArea.updateStream') : t('natsArea.createStream')}
      closeText={t('natsArea.form.cancel')}
      okText={editing ? t('natsArea.form.update') : t('natsArea.form.add')}
      okDisabled={!valid || !changed || busy}
      onOk={() => void submit()}
      onClose={() => {
        setValues(initial);
        onClose();
      }}
    >
      <Form layout="vertical">
        <Form.Item label={t('natsArea.form.name')} required htmlFor="nats-stream-name">
          <Input
            id="nats-stream-name"
            disabled={editing}
            placeholder={t('natsArea.form.enterValue')}
            value={values.name}
            onChange={(e) => setValues({ ...values, name: e.target.value })}
          />
        </Form.Item>
        <Form.Item label={t('natsArea.form.subjects')} htmlFor="nats-stream-subjects">
          <Select
            id="nats-stream-subjects"
            mode="tags"
            open={false}
            value={values.config.subjects ?? []}
            onChange={(subjects: string[]) => setValues({ ...values, config: { ...values.config, subjects } })}
          />
        </Form.Item>
        <Form.Item label={t('natsArea.form.description')} htmlFor="nats-stream-description">
          <Input.TextArea
            id="nats-stream-description"
            rows={4}
            style={{ resize: 'vertical', minHeight: 100, maxHeight: 250 }}
            value={typeof values.config.description === 'string' ? values.config.description : ''}
            onChange={(e) => setValues({ ...values, config: { ...values.config, description: e.target.value } })}
          />
        </Form.Item>
        <CustomParametersAccordion
          resetKey={opened}
          initial={editorInitial(stream?.config)}
          keys={NATS_PARAM_KEYS}
          defs={NATS_PARAM_DEFS}
          value={values.config}
          onChange={(config) => setValues({ ...values, config: config as NatsConfig })}
        />
      </Form>
    </SideDrawer>
  );
}
