// The broker records as the registration forms edit and send them, the sidebar's order, and the
// connection summary of a list item.

export const BROKER_KINDS = [
  { value: 'KAFKA', label: 'Kafka' },
  { value: 'ARTEMIS', label: 'ActiveMQ / Artemis' },
  { value: 'RABBITMQ', label: 'RabbitMQ' },
  { value: 'REDIS', label: 'Redis' },
  { value: 'NATS', label: 'NATS' },
  { value: 'ETCD', label: 'ETCD' },
  { value: 'TARANTOOL', label: 'Tarantool' },
] as const;

export type Rec = Record<string, unknown>;

export const KAFKA_PROTOCOLS = ['PLAINTEXT', 'SSL', 'SASL_PLAINTEXT', 'SASL_SSL'];
export const SASL_MECHANISMS = ['GSSAPI', 'OAUTHBEARER', 'PLAIN', 'SCRAM-SHA-256', 'SCRAM-SHA-512'];
export const TLS_VERSIONS = ['TLSv1', 'TLSv1.1', 'TLSv1.2', 'TLSv1.3'];
export const COMPONENT_SECURITY = ['NO_AUTH', 'BASIC', 'BEARER', 'SSL'];
export const ETCD_SECURITY = ['NONE', 'PROVIDED', 'LOCAL_STORAGE'];
export const COMPONENTS = ['schemaRegistryProperties', 'ksqlDbProperties', 'kafkaConnectProperties'] as const;

const ECDHE_SUITES = ['ECDHE_ECDSA', 'ECDHE_RSA', 'RSA', 'ECDH_ECDSA', 'ECDH_RSA', 'DHE_RSA', 'DHE_DSS'];
const suites = (ciphers: string[], sets: string[]) => ciphers.flatMap((c) => sets.map((s) => `TLS_${s}_WITH_${c}`));
// The 44 suites, in the offered order.
export const CIPHER_SUITES = [
  'TLS_AES_128_GCM_SHA256',
  'TLS_AES_256_GCM_SHA384',
  'TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384',
  'TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256',
  'TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384',
  ...suites(['AES_256_GCM_SHA384'], ECDHE_SUITES.slice(2)),
  'TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256',
  ...suites(['AES_128_GCM_SHA256'], ECDHE_SUITES.slice(2)),
  'TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384',
  'TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384',
  'TLS_RSA_WITH_AES_256_CBC_SHA256',
  'TLS_ECDH_ECDSA_WITH_AES_256_CBC_SHA384',
  'TLS_ECDH_RSA_WITH_AES_256_CBC_SHA384',
  'TLS_DHE_RSA_WITH_AES_256_CBC_SHA256',
  'TLS_DHE_DSS_WITH_AES_256_CBC_SHA256',
  ...suites(['AES_256_CBC_SHA'], ECDHE_SUITES),
  'TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256',
  'TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA256',
  'TLS_ECDH_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_DHE_RSA_WITH_AES_128_CBC_SHA256',
  'TLS_DHE_DSS_WITH_AES_128_CBC_SHA256',
  ...suites(['AES_128_CBC_SHA'], ECDHE_SUITES),
];

export const componentDefault = (name: string): Rec =>
  name === 'schemaRegistryProperties'
    ? { url: '', security: { type: 'NO_AUTH' }, forceDelete: false }
    : { url: '', security: { type: 'NO_AUTH' } };

// A fresh form of one kind.
export function newRecord(type: string): Rec {
  switch (type) {
    case 'KAFKA':
      return {
        type,
        securityProperties: { protocol: 'PLAINTEXT' },
        additionalProperties: [],
        ...Object.fromEntries(COMPONENTS.map((c) => [c, componentDefault(c)])),
      };
    case 'ARTEMIS':
      return { type, securityProperties: { protocol: 'PLAINTEXT' } };
    case 'ETCD':
      return { type, securityProperties: { type: 'NONE' } };
    default:
      return { type };
  }
}

// A stored record as the edit form starts from it: Kafka's three blocks filled where absent.
export function editRecord(stored: Rec): Rec {
  const r: Rec = structuredClone(stored);
  if (r.type === 'KAFKA') {
    for (const c of COMPONENTS) if (!r[c]) r[c] = componentDefault(c);
    r.securityProperties = { protocol: 'PLAINTEXT', ...((r.securityProperties as Rec) ?? {}) };
    if (!Array.isArray(r.additionalProperties)) r.additionalProperties = [];
  }
  return r;
}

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

// Trims texts; drops null members, empty texts and empty objects at every depth. An empty list
// stays; inside a list, null, empty-text and empty-object items go.
export function compact(value: unknown, inList = false): unknown {
  if (typeof value === 'string') {
    const t = value.trim();
    return t === '' ? undefined : t;
  }
  if (Array.isArray(value)) return value.map((v) => compact(v, true)).filter((v) => v !== undefined);
  if (value && typeof value === 'object') {
    const out: Rec = {};
    for (const [k, v] of Object.entries(value)) {
      const c = compact(v);
      if (c !== undefined) out[k] = c;
    }
    return Object.keys(out).length === 0 ? undefined : out;
  }
  if (value === null || value === undefined) return undefined;
  void inList;
  return value;
}

// The record as it is sent (add and edit).
export function prepareRecord(form: Rec): Rec {
  const r: Rec = structuredClone(form);
  delete r.verified;
  if (r.type === 'KAFKA') {
    for (const c of COMPONENTS) if (r[c] !== undefined && equalJson(r[c], componentDefault(c))) delete r[c];
    const s = r.securityProperties as Rec | undefined;
    if (s) {
      if (typeof s.config === 'string') s.config = s.config.replace(/[\r\n]+/g, ' ').trim();
      if (s.protocol === 'SASL_SSL' && s.protocolSsl && typeof s.protocolSsl === 'object')
        (s.protocolSsl as Rec).protocol = 'SSL';
    }
  }
  return (compact(r) as Rec | undefined) ?? {};
}

// The sidebar's entries: those named in the stored order first, by their position there, then
// the others in the list's own order. Names in the order that no broker has are ignored.
export function orderBrokers<T extends { name?: string }>(list: T[], order: string[] | undefined): T[] {
  const pos = new Map((order ?? []).map((n, i) => [n, i] as const));
  const ordered = list.filter((b) => pos.has(b.name ?? '')).sort((a, b) => pos.get(a.name!)! - pos.get(b.name!)!);
  return [...ordered, ...list.filter((b) => !pos.has(b.name ?? ''))];
}

// The names after moving the entry at `from` to the position `to`.
export function moveName(names: string[], from: number, to: number): string[] {
  const next = [...names];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// The registration list's page, sorted by name, then kind.
export function sortByNameThenKind<T extends { name?: string; type?: string }>(list: T[]): T[] {
  return [...list].sort(
    (a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.type ?? '').localeCompare(b.type ?? ''),
  );
}

const MASK = '********';

// The connection summary of a list item: [label key, value] rows with content.
export function summaryRows(b: Rec): [string, string][] {
  const rows: [string, unknown][] = [];
  const text = (v: unknown) => (v === undefined || v === null || v === '' ? undefined : String(v));
  const pass = (v: unknown) => (text(v) ? MASK : undefined);
  const sslRows = (s: Rec) => {
    if (s.keystoreLocation) {
      rows.push(['brokersArea.form.keystoreLocation', s.keystoreLocation]);
      rows.push(['brokersArea.form.keystorePassword', pass(s.keystorePassword)]);
    }
    if (s.truststoreLocation) {
      rows.push(['brokersArea.form.truststoreLocation', s.truststoreLocation]);
      rows.push(['brokersArea.form.truststorePassword', pass(s.truststorePassword)]);
    }
    rows.push(['brokersArea.form.endpointAlgorithm', s.endpointIdentificationAlgorithm]);
  };
  const saslRows = (s: Rec) => {
    rows.push(['brokersArea.form.saslMechanism', s.mechanismSasl]);
    rows.push(['brokersArea.form.saslConfig', s.config]);
  };
  switch (b.type) {
    case 'KAFKA': {
      const s = (b.securityProperties as Rec | undefined) ?? {};
      rows.push(['Bootstrap servers', b.bootstrapServers]);
      rows.push(['brokersArea.form.securityProtocol', s.protocol]);
      if (s.protocol === 'SSL') sslRows(s);
      if (s.protocol === 'SASL_PLAINTEXT') saslRows(s);
      if (s.protocol === 'SASL_SSL') {
        saslRows(s);
        sslRows((s.protocolSsl as Rec | undefined) ?? {});
      }
      break;
    }
    case 'ARTEMIS':
      rows.push(['Management address', b.managementAddress], ['URL', b.url]);
      rows.push(['brokersArea.form.username', b.username], ['brokersArea.form.password', pass(b.password)]);
      break;
    case 'RABBITMQ':
      rows.push(['Management host', b.managementHost], ['URL', b.url], ['vhost', b.vhost]);
      rows.push(['brokersArea.form.username', b.username], ['brokersArea.form.password', pass(b.password)]);
      break;
    case 'ETCD':
      rows.push(['brokersArea.form.host', b.host]);
      break;
    default:
      rows.push(['URL', b.url]);
      rows.push(['brokersArea.form.username', b.username], ['brokersArea.form.password', pass(b.password)]);
  }
  return rows
    .map(([k, v]) => [k, text(v)] as [string, string | undefined])
    .filter((r): r is [string, string] => !!r[1]);
}

// The status light of a sidebar entry: its colour class and its tooltip's key.
export function statusLight(status: string | undefined): { className: string; key: string } {
  switch (status) {
    case 'RUNNING':
      return { className: 'is-online', key: 'brokersArea.status.running' };
    case 'ERROR':
      return { className: 'is-offline', key: 'brokersArea.status.error' };
    case 'STARTED':
      return { className: 'is-starting', key: 'brokersArea.status.started' };
    default:
      return { className: 'is-starting', key: 'brokersArea.status.created' };
  }
}

// The broker a brokers page's address names: its kind's folder and its name, the first two parts
// after /ui/brokers/.
export function brokerOfPath(pathname: string): { type: string; name: string } | undefined {
  const m = /^\/ui\/brokers\/([^/]+)\/([^/]+)/.exec(pathname);
  if (!m) return undefined;
  const type = m[1].toUpperCase();
  if (!BROKER_KINDS.some((k) => k.value === type)) return undefined;
  try {
    return { type, name: decodeURIComponent(m[2]) };
  } catch {
    return undefined;
  }
}

// A failed verification's text: the generic line, then the reason the backend found, if any.
export const withReason = (text: string, lastError: string | undefined) =>
  [text, lastError?.trim()].filter(Boolean).join('\n');
