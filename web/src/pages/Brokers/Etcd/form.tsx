// The registration form of an etcd server: its address, time-out and login, and the certificates
// or stores of its security type.
import { Flex, Form, Input, Select, type FormInstance } from 'antd';
import type { FieldsProps, RegistrationRules } from '../../../kinds/kind';
import { durationRule, normalizeDuration } from '../../../lib/utils/duration';
import { RegistrationFields, Stores, Text, useFormTexts as useTexts } from '../../Management/brokerFields';

const ETCD_SECURITY = ['NONE', 'PROVIDED', 'LOCAL_STORAGE'];

// Reads a chosen file and keeps its content as Base64 text (the part after the data URL's comma).
function CertificateField({
  form,
  name,
  label,
  accept,
}: {
  form: FormInstance;
  name: string;
  label: string;
  accept: string;
}) {
  const { t } = useTexts();
  const path = ['securityProperties', name];
  const value = Form.useWatch(path, form);
  return (
    <Form.Item label={label} required>
      <Flex vertical gap={6}>
        <input
          type="file"
          accept={accept}
          aria-label={label}
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (!file) return;
            const reader = new FileReader();
            reader.onload = () => form.setFieldValue(path, String(reader.result).split(',')[1] ?? '');
            reader.readAsDataURL(file);
          }}
        />
        <Input.TextArea readOnly rows={2} value={value ?? ''} placeholder={t('brokersArea.form.uploadCertificate')} />
      </Flex>
      <Form.Item name={path} hidden>
        <Input />
      </Form.Item>
    </Form.Item>
  );
}

export default function EtcdFields({ form, kindSelect }: FieldsProps) {
  const { t, required } = useTexts();
  const type = Form.useWatch(['securityProperties', 'type'], form) ?? 'NONE';
  return (
    <RegistrationFields kindSelect={kindSelect} address="host" label={t('brokersArea.form.host')}>
      <Form.Item
        name="timeout"
        label={t('brokersArea.form.timeout')}
        rules={[required(), durationRule(t('brokersArea.form.timeoutInvalid'))]}
        normalize={(v: string) => normalizeDuration(v ?? '')}
      >
        <Input placeholder={t('brokersArea.form.timeoutPlaceholder')} />
      </Form.Item>
      <Text name="username" label={t('brokersArea.form.username')} />
      <Text name="password" label={t('brokersArea.form.password')} secret />
      <Form.Item
        name={['securityProperties', 'type']}
        label={t('brokersArea.form.securityProtocol')}
        rules={[required()]}
      >
        <Select
          aria-label={t('brokersArea.form.securityProtocol')}
          options={ETCD_SECURITY.map((v) => ({ value: v, label: v }))}
        />
      </Form.Item>
      {type === 'PROVIDED' && (
        <>
          <CertificateField form={form} name="certificate" label={t('brokersArea.form.certificate')} accept=".crt" />
          <CertificateField
            form={form}
            name="keyCertificate"
            label={t('brokersArea.form.keyCertificate')}
            accept=".key"
          />
          <CertificateField
            form={form}
            name="certificateAuthority"
            label={t('brokersArea.form.certificateAuthority')}
            accept=".crt"
          />
        </>
      )}
      {type === 'LOCAL_STORAGE' && <Stores />}
    </RegistrationFields>
  );
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  fresh: () => ({ securityProperties: { type: 'NONE' } }),
  summary: (b) => [['brokersArea.form.host', b.host]],
};
