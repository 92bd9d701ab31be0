// The registration form of a Kafka cluster: the general tab with its security variants and the
// three component tabs.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Flex, Form, Input, Select, Switch, Tabs, Typography, type FormInstance } from 'antd';
import type { NamePath } from 'antd/es/form/interface';
import { useState } from 'react';
import type { FieldsProps, RegistrationRules } from '../../../kinds/kind';
import { RegistrationFields, Store, Text, useFormTexts as useTexts } from '../../Management/brokerFields';
import { CIPHER_SUITES } from '../../../lib/tlsSuites';
import {
  COMPONENT_SECURITY,
  componentSecurityType,
  editKafka,
  freshKafka,
  KAFKA_PROTOCOLS,
  kafkaSummary,
  prepareKafka,
  SASL_MECHANISMS,
  TLS_VERSIONS,
  withComponentSecurity,
  withKafkaProtocol,
} from './registration';

const PROTOCOL_LABELS: Record<string, string> = {
  PLAINTEXT: 'PLAINTEXT',
  SSL: 'SSL',
  SASL_PLAINTEXT: 'SASL PLAINTEXT',
  SASL_SSL: 'SASL SSL',
};
const SASL_PLACEHOLDER = 'org.apache.kafka.common.security.plain.PlainLoginModule required username="" password="";';

// The SSL fields of Kafka's security (at `base`), with the mTLS switch.
function KafkaSsl({ form, base, validate }: { form: FormInstance; base: string[]; validate: boolean }) {
  const { t, required } = useTexts();
  const path = (n: string) => [...base, n];
  const mtls = Form.useWatch(path('mTls'), form);
  const storedMtls = !!(form.getFieldValue(path('keystoreLocation')) || form.getFieldValue(path('keystorePassword')));
  const on = mtls ?? storedMtls;
  const req = (m: string) => (validate ? [required(m)] : []);
  return (
    <>
      <Store
        kind="Truststore"
        location={path('truststoreLocation')}
        password={path('truststorePassword')}
        rules={[
          req(t('brokersArea.form.truststoreLocationRequired')),
          req(t('brokersArea.form.truststorePasswordRequired')),
        ]}
      />
      <Form.Item label={t('brokersArea.form.mtls')}>
        <Switch
          aria-label={t('brokersArea.form.mtls')}
          checked={!!on}
          onChange={(v) => {
            form.setFieldValue(path('mTls'), v);
            if (!v)
              for (const n of ['keystoreLocation', 'keystorePassword', 'keyPassword'])
                form.setFieldValue(path(n), undefined);
          }}
        />
      </Form.Item>
      <Form.Item name={path('mTls')} hidden>
        <Input />
      </Form.Item>
      {on && (
        <>
          <Store
            kind="Keystore"
            location={path('keystoreLocation')}
            password={path('keystorePassword')}
            rules={[
              req(t('brokersArea.form.keystoreLocationRequired')),
              req(t('brokersArea.form.keystorePasswordRequired')),
            ]}
          />
          <Text name={path('keyPassword')} label="Key password" secret />
        </>
      )}
      <Text name={path('endpointIdentificationAlgorithm')} label={t('brokersArea.form.endpointAlgorithm')} />
      <Form.Item name={path('cipherSuites')} label={t('brokersArea.form.cipherSuites')}>
        <Select mode="multiple" options={CIPHER_SUITES.map((v) => ({ value: v, label: v }))} />
      </Form.Item>
      <Form.Item name={path('protocols')} label={t('brokersArea.form.protocols')}>
        <Select mode="multiple" options={TLS_VERSIONS.map((v) => ({ value: v, label: v }))} />
      </Form.Item>
    </>
  );
}

function KafkaSasl() {
  const { t, required } = useTexts();
  return (
    <>
      <Form.Item
        name={['securityProperties', 'mechanismSasl']}
        label={`SASL ${t('brokersArea.form.mechanism')}`}
        rules={[required(t('brokersArea.form.saslRequired'))]}
      >
        <Select
          aria-label={`SASL ${t('brokersArea.form.mechanism')}`}
          options={SASL_MECHANISMS.map((v) => ({ value: v, label: v }))}
        />
      </Form.Item>
      <Form.Item name={['securityProperties', 'config']} label={`SASL ${t('brokersArea.form.configuration')}`}>
        <Input.TextArea rows={4} placeholder={SASL_PLACEHOLDER} />
      </Form.Item>
    </>
  );
}

function Rows({
  name,
  first,
  second,
  addLabel,
}: {
  name: NamePath;
  first: [string, string, string?];
  second: [string, string];
  addLabel: string;
}) {
  const { t, required, placeholder } = useTexts();
  return (
    <Form.List name={name}>
      {(fields, { add, remove }) => (
        <>
          <Flex align="center" gap={8} style={{ marginBottom: 8 }}>
            <Typography.Text strong>{addLabel}</Typography.Text>
            <Button size="small" icon={<PlusOutlined />} aria-label={addLabel} onClick={() => add({})} />
          </Flex>
          {fields.map((f) => (
            <Flex key={f.key} gap={8} align="start">
              <Form.Item name={[f.name, first[0]]} label={first[1]} rules={[required()]} style={{ flex: 1 }}>
                <Input placeholder={first[2] ?? placeholder} />
              </Form.Item>
              <Form.Item name={[f.name, second[0]]} label={second[1]} rules={[required()]} style={{ flex: 1 }}>
                <Input placeholder={placeholder} />
              </Form.Item>
              <Button
                icon={<DeleteOutlined />}
                aria-label={t('action.remove')}
                style={{ marginTop: 30 }}
                onClick={() => remove(f.name)}
              />
            </Flex>
          ))}
        </>
      )}
    </Form.List>
  );
}

function KafkaGeneral({ form, kindSelect }: { form: FormInstance; kindSelect: React.ReactNode }) {
  const { t } = useTexts();
  const protocol = Form.useWatch(['securityProperties', 'protocol'], form) ?? 'PLAINTEXT';
  return (
    <RegistrationFields kindSelect={kindSelect} address="bootstrapServers" label="Bootstrap servers">
      <Form.Item name={['securityProperties', 'protocol']} label={t('brokersArea.form.securityProtocol')}>
        <Select
          aria-label={t('brokersArea.form.securityProtocol')}
          options={KAFKA_PROTOCOLS.map((v) => ({ value: v, label: PROTOCOL_LABELS[v] }))}
          onChange={(v: string) => {
            form.setFieldValue('securityProperties', withKafkaProtocol(form.getFieldValue('securityProperties'), v));
          }}
        />
      </Form.Item>
      {protocol === 'SSL' && <KafkaSsl form={form} base={['securityProperties']} validate />}
      {protocol === 'SASL_PLAINTEXT' && <KafkaSasl />}
      {protocol === 'SASL_SSL' && (
        <>
          <KafkaSsl form={form} base={['securityProperties', 'protocolSsl']} validate />
          <KafkaSasl />
        </>
      )}
      <Rows
        name="additionalProperties"
        first={['parameterName', t('brokersArea.form.parameter')]}
        second={['parameterValue', t('brokersArea.form.value')]}
        addLabel={t('brokersArea.form.additional')}
      />
    </RegistrationFields>
  );
}

function Component({ form, block }: { form: FormInstance; block: string }) {
  const { t, required } = useTexts();
  const [type, setType] = useState(() => componentSecurityType(form.getFieldValue(block)));
  const sec = (n: string) => [block, 'security', n];
  const mtls = Form.useWatch(sec('mTLS'), form);
  const labels: Record<string, string> = {
    NO_AUTH: t('brokersArea.form.noAuth'),
    BASIC: t('brokersArea.form.basic'),
    BEARER: 'Bearer',
    SSL: 'SSL',
  };
  return (
    <>
      <Text name={[block, 'url']} label="URL" />
      <Form.Item label={t('brokersArea.form.security')}>
        <Select
          aria-label={t('brokersArea.form.security')}
          value={type}
          options={COMPONENT_SECURITY.map((v) => ({ value: v, label: labels[v] }))}
          onChange={(v) => {
            setType(v);
            form.setFieldValue([block, 'security'], withComponentSecurity(form.getFieldValue([block, 'security']), v));
          }}
        />
      </Form.Item>
      {type === 'BASIC' && (
        <>
          <Text
            name={sec('username')}
            label={t('brokersArea.form.login')}
            rules={[required(t('brokersArea.form.usernameRequired'))]}
          />
          <Text
            name={sec('password')}
            label={t('brokersArea.form.password')}
            secret
            rules={[required(t('brokersArea.form.passwordRequired'))]}
          />
        </>
      )}
      {type === 'BEARER' && (
        <Text
          name={sec('token')}
          label={t('brokersArea.form.token')}
          secret
          rules={[required(t('brokersArea.form.tokenRequired'))]}
        />
      )}
      {type === 'SSL' && (
        <>
          <Store
            kind="Truststore"
            location={sec('truststoreLocation')}
            password={sec('truststorePassword')}
            rules={[
              [required(t('brokersArea.form.truststoreLocationRequired'))],
              [required(t('brokersArea.form.truststorePasswordRequired'))],
            ]}
          />
          <Form.Item name={sec('mTLS')} label={t('brokersArea.form.mtls')} valuePropName="checked">
            <Switch aria-label={t('brokersArea.form.mtls')} />
          </Form.Item>
          {mtls && (
            <>
              <Store
                kind="Keystore"
                location={sec('keystoreLocation')}
                password={sec('keystorePassword')}
                rules={[
                  [required(t('brokersArea.form.keystoreLocationRequired'))],
                  [required(t('brokersArea.form.keystorePasswordRequired'))],
                ]}
              />
              <Text name={sec('keyPassword')} label="Key password" secret />
            </>
          )}
        </>
      )}
      <Rows
        name={[block, 'headers']}
        first={['key', t('brokersArea.form.key'), 'X-Header']}
        second={['value', t('brokersArea.form.value')]}
        addLabel={t('brokersArea.form.headers')}
      />
    </>
  );
}

export default function KafkaFields({ form, kindSelect }: FieldsProps) {
  const { t } = useTexts();
  const [tab, setTab] = useState('general');
  return (
    <Tabs
      activeKey={tab}
      onChange={(k) => {
        setTab(k);
        if (k === 'schemaRegistryProperties') form.setFieldValue(['schemaRegistryProperties', 'forceDelete'], false);
      }}
      items={[
        {
          key: 'general',
          label: t('brokersArea.form.general'),
          forceRender: true,
          children: <KafkaGeneral form={form} kindSelect={kindSelect} />,
        },
        {
          key: 'schemaRegistryProperties',
          label: t('brokersArea.form.schemaRegistry'),
          forceRender: true,
          children: <Component form={form} block="schemaRegistryProperties" />,
        },
        {
          key: 'ksqlDbProperties',
          label: 'KsqlDB',
          forceRender: true,
          children: <Component form={form} block="ksqlDbProperties" />,
        },
        {
          key: 'kafkaConnectProperties',
          label: 'Kafka Connect',
          forceRender: true,
          children: <Component form={form} block="kafkaConnectProperties" />,
        },
      ]}
    />
  );
}

// What the registration list does with a record of the kind.
export const rules: RegistrationRules = {
  fresh: freshKafka,
  edit: editKafka,
  prepare: prepareKafka,
  summary: kafkaSummary,
};
