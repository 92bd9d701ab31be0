// The registration form of an Artemis broker: its address, login, management address and the
// stores of its SSL protocol.
import { Form, Select } from 'antd';
import { masked, type FieldsProps, type RegistrationRules } from '../../../kinds/kind';
import { Login, RegistrationFields, Stores, Text, useFormTexts as useTexts } from '../../Management/brokerFields';

export default function ArtemisFields({ form, kindSelect }: FieldsProps) {
  const { t } = useTexts();
  const protocol = Form.useWatch(['securityProperties', 'protocol'], form) ?? 'PLAINTEXT';
  return (
    <RegistrationFields kindSelect={kindSelect} address="url" label="URL">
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
    </RegistrationFields>
  );
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  fresh: () => ({ securityProperties: { protocol: 'PLAINTEXT' } }),
  summary: (b) => [
    ['Management address', b.managementAddress],
    ['URL', b.url],
    ['brokersArea.form.username', b.username],
    ['brokersArea.form.password', masked(b.password)],
  ],
};
