// The registration form of an Artemis broker: its address, login, management address and the
// stores of its SSL protocol.
import { Form, Select } from 'antd';
import type { FieldsProps } from '../../../kinds/kind';
import { Login, NameField, Stores, Text, useFormTexts as useTexts } from '../../Management/brokerFields';

export default function ArtemisFields({ form, kindSelect }: FieldsProps) {
  const { t, required } = useTexts();
  const protocol = Form.useWatch(['securityProperties', 'protocol'], form) ?? 'PLAINTEXT';
  return (
    <>
      {kindSelect}
      <NameField />
      <Text name="url" label="URL" rules={[required()]} />
      <Login need={false} />
      <Text name="managementAddress" label="Management address" />
      <Form.Item name={['securityProperties', 'protocol']} label={t('brokersArea.form.securityProtocol')} required>
        <Select
          aria-label={t('brokersArea.form.securityProtocol')}
          options={['PLAINTEXT', 'SSL'].map((v) => ({ value: v, label: v }))}
          onChange={(v: string) => {
            if (v === 'PLAINTEXT')
              form.setFieldValue('securityProperties', { protocol: v, truststore: null, keystore: null });
          }}
        />
      </Form.Item>
      {protocol === 'SSL' && <Stores />}
    </>
  );
}
