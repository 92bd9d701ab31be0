// A Kafka cluster's registration record: the security variants of its general part and the three
// component blocks (Schema Registry, ksqlDB, Kafka Connect) the form edits and sends.
import { masked, type Rec } from '../../../kinds/kind';

export const KAFKA_PROTOCOLS = ['PLAINTEXT', 'SSL', 'SASL_PLAINTEXT', 'SASL_SSL'];
export const SASL_MECHANISMS = ['GSSAPI', 'OAUTHBEARER', 'PLAIN', 'SCRAM-SHA-256', 'SCRAM-SHA-512'];
export const TLS_VERSIONS = ['TLSv1', 'TLSv1.1', 'TLSv1.2', 'TLSv1.3'];
export const COMPONENT_SECURITY = ['NO_AUTH', 'BASIC', 'BEARER', 'SSL'];
export const COMPONENTS = ['schemaRegistryProperties', 'ksqlDbProperties', 'kafkaConnectProperties'] as const;

export const componentDefault = (name: string): Rec =>
  name === 'schemaRegistryProperties'
    ? { url: '', security: { type: 'NO_AUTH' }, forceDelete: false }
    : { url: '', security: { type: 'NO_AUTH' } };

const SSL_MEMBERS = [
  'truststoreLocation',
  'truststorePassword',
  'keystoreLocation',
  'keystorePassword',
  'keyPassword',
  'mTls',
  'endpointIdentificationAlgorithm',
  'cipherSuites',
  'protocols',
];
const SASL_MEMBERS = ['mechanismSasl', 'config'];

// The Kafka security block after the protocol changed: what the new protocol does not use goes.
export function withKafkaProtocol(security: Rec | undefined, protocol: string): Rec {
  const s: Rec = { ...(security ?? {}), protocol };
  const drop = (names: string[]) => names.forEach((n) => delete s[n]);
  if (protocol === 'PLAINTEXT') {
    drop([...SSL_MEMBERS, ...SASL_MEMBERS, 'protocolSsl']);
  } else if (protocol === 'SSL') {
    drop([...SASL_MEMBERS, 'protocolSsl']);
  } else if (protocol === 'SASL_PLAINTEXT') {
    drop([...SSL_MEMBERS, 'protocolSsl']);
  } else if (protocol === 'SASL_SSL') {
    drop(SSL_MEMBERS);
  }
  if (protocol.startsWith('SASL') && !s.mechanismSasl) s.mechanismSasl = 'PLAIN';
  return s;
}

// The component block's security type as the form first shows it.
export function componentSecurityType(block: Rec | undefined): string {
  const sec = (block?.security as Rec | undefined) ?? {};
  if (typeof sec.type === 'string' && sec.type) return sec.type;
  const ssl = ['truststoreLocation', 'truststorePassword', 'keystoreLocation', 'keystorePassword', 'keyPassword'];
  if (ssl.some((k) => sec[k]) || sec.mTLS) return 'SSL';
  if (sec.token) return 'BEARER';
  if (sec.username || sec.password) return 'BASIC';
  return 'NO_AUTH';
}

// The component block's security after choosing a type: the other types' members go.
export function withComponentSecurity(security: Rec | undefined, type: string): Rec {
  const s = security ?? {};
  const keep: Record<string, string[]> = {
    NO_AUTH: [],
    BASIC: ['username', 'password'],
    BEARER: ['token'],
    SSL: ['truststoreLocation', 'truststorePassword', 'mTLS', 'keystoreLocation', 'keystorePassword', 'keyPassword'],
  };
  return { type, ...Object.fromEntries((keep[type] ?? []).filter((k) => k in s).map((k) => [k, s[k]])) };
}

function equalJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export const freshKafka = (): Rec => ({
  securityProperties: { protocol: 'PLAINTEXT' },
  additionalProperties: [],
  ...Object.fromEntries(COMPONENTS.map((c) => [c, componentDefault(c)])),
});

// A stored record as the edit form starts from it: the three blocks filled where absent.
export function editKafka(r: Rec): Rec {
  for (const c of COMPONENTS) if (!r[c]) r[c] = componentDefault(c);
  r.securityProperties = { protocol: 'PLAINTEXT', ...((r.securityProperties as Rec) ?? {}) };
  if (!Array.isArray(r.additionalProperties)) r.additionalProperties = [];
  return r;
}

// The record as it is sent: untouched component blocks left out, the SASL configuration on one line.
export function prepareKafka(r: Rec): Rec {
  for (const c of COMPONENTS) if (r[c] !== undefined && equalJson(r[c], componentDefault(c))) delete r[c];
  const s = r.securityProperties as Rec | undefined;
  if (s) {
    if (typeof s.config === 'string') s.config = s.config.replace(/[\r\n]+/g, ' ').trim();
    if (s.protocol === 'SASL_SSL' && s.protocolSsl && typeof s.protocolSsl === 'object')
      (s.protocolSsl as Rec).protocol = 'SSL';
  }
  return r;
}

export function kafkaSummary(b: Rec): [string, unknown][] {
  const rows: [string, unknown][] = [];
  const sslRows = (s: Rec) => {
    if (s.keystoreLocation) {
      rows.push(['brokersArea.form.keystoreLocation', s.keystoreLocation]);
      rows.push(['brokersArea.form.keystorePassword', masked(s.keystorePassword)]);
    }
    if (s.truststoreLocation) {
      rows.push(['brokersArea.form.truststoreLocation', s.truststoreLocation]);
      rows.push(['brokersArea.form.truststorePassword', masked(s.truststorePassword)]);
    }
    rows.push(['brokersArea.form.endpointAlgorithm', s.endpointIdentificationAlgorithm]);
  };
  const saslRows = (s: Rec) => {
    rows.push(['brokersArea.form.saslMechanism', s.mechanismSasl]);
    rows.push(['brokersArea.form.saslConfig', s.config]);
  };
  const s = (b.securityProperties as Rec | undefined) ?? {};
  rows.push(['Bootstrap servers', b.bootstrapServers]);
  rows.push(['brokersArea.form.securityProtocol', s.protocol]);
  if (s.protocol === 'SSL') sslRows(s);
  if (s.protocol === 'SASL_PLAINTEXT') saslRows(s);
  if (s.protocol === 'SASL_SSL') {
    saslRows(s);
    sslRows((s.protocolSsl as Rec | undefined) ?? {});
  }
  return rows;
}
