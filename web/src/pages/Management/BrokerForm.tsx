// The fields of a broker record, one set per kind; Kafka's general tab with its security variants
// and its three component tabs.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Flex, Form, Input, Select, Switch, Tabs, Typography, type FormInstance } from 'antd';
import type { NamePath } from 'antd/es/form/interface';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  CIPHER_SUITES,
  COMPONENT_SECURITY,
  componentSecurityType,
  ETCD_SECURITY,
  KAFKA_PROTOCOLS,
  SASL_MECHANISMS,
  TLS_VERSIONS,
  withComponentSecurity,
  withKafkaProtocol,
  type Rec,
} from '../Brokers/brokerLogic';
import { durationRule, normalizeDuration } from '../../lib/utils/duration';

const PROTOCOL_LABELS: Record<string, string> = {
  PLAINTEXT: 'PLAINTEXT',
  SSL: 'SSL',
  SASL_PLAINTEXT: 'SASL PLAINTEXT',
  SASL_SSL: 'SASL SSL',
};
const SASL_PLACEHOLDER = 'org.apache.kafka.common.security.plain.PlainLoginModule required username="" password="";';

function useTexts() {
  const { t } = useTranslation();
  const required = (message?: string) => ({ required: true, message: message ?? t('validation:requiredField') });
  return { t, required, placeholder: t('brokersArea.form.placeholder') };
}

function Text({ name, label, rules, secret }: { name: NamePath; label: string; rules?: object[]; secret?: boolean }) {
  const { placeholder } = useTexts();
  return (
    <Form.Item name={name} label={label} rules={rules as never}>
      {secret ? <Input.Password placeholder={placeholder} /> : <Input placeholder={placeholder} />}
    </Form.Item>
  );
}

// A store's location and password ("Truststore location", "Truststore password", ...), with the
// rules the caller requires of each.
function Store({
  kind,
  location,
  password,
  rules = [[], []],
}: {
  kind: 'Truststore' | 'Keystore';
  location: NamePath;
  password: NamePath;
  rules?: [object[], object[]];
}) {
  return (
    <>
      <Text name={location} label={`${kind} location`} rules={rules[0]} />
      <Text name={password} label={`${kind} password`} secret rules={rules[1]} />
    </>
  );
}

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
  const { t, required } = useTexts();
  const protocol = Form.useWatch(['securityProperties', 'protocol'], form) ?? 'PLAINTEXT';
  return (
    <>
      {kindSelect}
      <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />
      <Text name="bootstrapServers" label="Bootstrap servers" rules={[required()]} />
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
    </>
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

function Etcd({ form }: { form: FormInstance }) {
  const { t, required } = useTexts();
  const type = Form.useWatch(['securityProperties', 'type'], form) ?? 'NONE';
  return (
    <>
      <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />
      <Text name="host" label={t('brokersArea.form.host')} rules={[required()]} />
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
    </>
  );
}

function Stores() {
  return (
    <>
      {(['truststore', 'keystore'] as const).map((store) => (
        <Store
          key={store}
          kind={store === 'truststore' ? 'Truststore' : 'Keystore'}
          location={['securityProperties', store, 'location']}
          password={['securityProperties', store, 'password']}
        />
      ))}
    </>
  );
}

function Artemis({ form }: { form: FormInstance }) {
  const { t, required } = useTexts();
  const protocol = Form.useWatch(['securityProperties', 'protocol'], form) ?? 'PLAINTEXT';
  return (
    <>
      <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />
      <Text name="url" label="URL" rules={[required()]} />
      <Text name="username" label={t('brokersArea.form.username')} />
      <Text name="password" label={t('brokersArea.form.password')} secret />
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

// The whole form of one kind; `kindSelect` is the kind chooser, shown first (on Kafka's general
// tab only).
export function BrokerFields({
  form,
  kind,
  kindSelect,
}: {
  form: FormInstance;
  kind?: string;
  kindSelect: React.ReactNode;
}) {
  const { t, required } = useTexts();
  const [tab, setTab] = useState('general');
  if (kind === 'KAFKA') {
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
  const login = (need: boolean) => (
    <>
      <Text name="username" label={t('brokersArea.form.username')} rules={need ? [required()] : []} />
      <Text name="password" label={t('brokersArea.form.password')} secret rules={need ? [required()] : []} />
    </>
  );
  return (
    <>
      {kindSelect}
      {kind === 'ARTEMIS' && <Artemis form={form} />}
      {kind === 'ETCD' && <Etcd form={form} />}
      {kind === 'RABBITMQ' && (
        <>
          <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />
          <Text name="url" label="URL" rules={[required()]} />
          <Text name="vhost" label={t('brokersArea.form.vhost')} rules={[required()]} />
          <Text name="managementHost" label="Management host" rules={[required()]} />
          {login(false)}
        </>
      )}
      {(kind === 'REDIS' || kind === 'NATS' || kind === 'TARANTOOL') && (
        <>
          <Text name="name" label={t('brokersArea.form.name')} rules={[required()]} />
          <Text name="url" label="URL" rules={[required()]} />
          {login(kind === 'TARANTOOL')}
        </>
      )}
    </>
  );
}

export type { Rec };
