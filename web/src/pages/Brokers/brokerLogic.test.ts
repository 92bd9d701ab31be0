import { beforeAll, describe, expect, it } from 'vitest';
import { CIPHER_SUITES } from '../../lib/tlsSuites';
import {
  brokerOfPath,
  compact,
  editRecord,
  moveName,
  newRecord,
  orderBrokers,
  prepareRecord,
  summaryRows,
} from './brokerLogic';
import {
  componentDefault,
  componentSecurityType,
  withComponentSecurity,
  withKafkaProtocol,
} from './Kafka/registration';
import { loadRegistrations } from '../Management/BrokerForm';
import { panelWidth } from './panels';

// The kinds' rules arrive with their registration code, as in the registration list.
beforeAll(() => loadRegistrations(), 30000);

describe('the sidebar order', () => {
  it('ordered names first by position, unknown names ignored, the rest after in list order', () => {
    const list = [{ name: 'a' }, { name: 'b' }, { name: 'c' }, { name: 'd' }];
    expect(orderBrokers(list, ['c', 'gone', 'a']).map((b) => b.name)).toEqual(['c', 'a', 'b', 'd']);
    expect(orderBrokers(list, undefined).map((b) => b.name)).toEqual(['a', 'b', 'c', 'd']);
    expect(moveName(['a', 'b', 'c', 'd'], 3, 0)).toEqual(['d', 'a', 'b', 'c']);
    expect(moveName(['a', 'b', 'c', 'd'], 0, 2)).toEqual(['b', 'c', 'a', 'd']);
  });
});

describe('preparing a broker record', () => {
  it('switching SASL_SSL to PLAINTEXT leaves no SSL, SASL or protocolSsl member', () => {
    const s = withKafkaProtocol(
      { protocol: 'SASL_SSL', mechanismSasl: 'PLAIN', config: 'x', protocolSsl: { truststoreLocation: 't' } },
      'PLAINTEXT',
    );
    expect(s).toEqual({ protocol: 'PLAINTEXT' });
    expect(withKafkaProtocol({ truststoreLocation: 't', mTls: true }, 'SASL_SSL')).toEqual({
      protocol: 'SASL_SSL',
      mechanismSasl: 'PLAIN',
    });
    expect(withKafkaProtocol({ mechanismSasl: 'GSSAPI', protocolSsl: {} }, 'SSL')).toEqual({ protocol: 'SSL' });
  });
  it('drops untouched component blocks, one-lines the SASL text, names protocolSsl SSL, compacts', () => {
    const form = {
      ...newRecord('KAFKA'),
      verified: true,
      name: ' k ',
      bootstrapServers: 'h:9092',
      securityProperties: { protocol: 'SASL_SSL', config: 'a\r\n\nb\nc ', protocolSsl: { truststoreLocation: ' /t ' } },
      kafkaConnectProperties: { url: 'http://c', security: { type: 'NO_AUTH' } },
      schemaRegistryProperties: { ...componentDefault('schemaRegistryProperties'), forceDelete: true },
    };
    expect(prepareRecord(form)).toEqual({
      type: 'KAFKA',
      name: 'k',
      bootstrapServers: 'h:9092',
      securityProperties: {
        protocol: 'SASL_SSL',
        config: 'a b c',
        protocolSsl: { truststoreLocation: '/t', protocol: 'SSL' },
      },
      additionalProperties: [],
      kafkaConnectProperties: { url: 'http://c', security: { type: 'NO_AUTH' } },
      schemaRegistryProperties: { security: { type: 'NO_AUTH' }, forceDelete: true },
    });
  });
  it('an empty list stays; empty items inside a list go', () => {
    expect(compact({ a: [], b: ['', null, {}, ' x '], c: { d: '' }, e: false })).toEqual({ a: [], b: ['x'], e: false });
  });
  it('the edit form fills absent Kafka blocks with their defaults', () => {
    const r = editRecord({ type: 'KAFKA', name: 'k' });
    expect(r.ksqlDbProperties).toEqual(componentDefault('ksqlDbProperties'));
    expect(r.securityProperties).toEqual({ protocol: 'PLAINTEXT' });
  });
});

describe('component security', () => {
  it.each([
    [{ security: { type: 'BEARER' } }, 'BEARER'],
    [{ security: { keystoreLocation: 'k' } }, 'SSL'],
    [{ security: { token: 't' } }, 'BEARER'],
    [{ security: { password: 'p' } }, 'BASIC'],
    [{}, 'NO_AUTH'],
  ])('%j starts as %s', (block, type) => expect(componentSecurityType(block)).toBe(type));
  it("choosing a type clears the other types' members", () => {
    expect(withComponentSecurity({ type: 'BASIC', username: 'u', password: 'p', token: 't' }, 'BEARER')).toEqual({
      type: 'BEARER',
      token: 't',
    });
  });
});

describe('offered values and the summary', () => {
  it('offers the 44 cipher suites once each', () => {
    expect(CIPHER_SUITES).toHaveLength(44);
    expect(new Set(CIPHER_SUITES).size).toBe(44);
    expect(CIPHER_SUITES.slice(5, 7)).toEqual([
      'TLS_RSA_WITH_AES_256_GCM_SHA384',
      'TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384',
    ]);
    expect(CIPHER_SUITES.at(-1)).toBe('TLS_DHE_DSS_WITH_AES_128_CBC_SHA');
  });
  it('masks passwords and keeps only rows with content', () => {
    expect(summaryRows({ type: 'REDIS', url: 'redis://h', password: 'secret' })).toEqual([
      ['URL', 'redis://h'],
      ['brokersArea.form.password', '********'],
    ]);
    expect(summaryRows({ type: 'ETCD' })).toEqual([]);
    expect(
      summaryRows({
        type: 'KAFKA',
        bootstrapServers: 'b',
        securityProperties: { protocol: 'SASL_SSL', mechanismSasl: 'PLAIN', protocolSsl: { truststoreLocation: 't' } },
      }).map((r) => r[0]),
    ).toEqual([
      'Bootstrap servers',
      'brokersArea.form.securityProtocol',
      'brokersArea.form.saslMechanism',
      'brokersArea.form.truststoreLocation',
    ]);
  });
  it('the sidebar share stays between 10 % and 50 %, or folds to 0', () => {
    expect(panelWidth(3)).toBe(0);
    expect(panelWidth(7)).toBe(10);
    expect(panelWidth(33.33)).toBe(33.3);
    expect(panelWidth(80)).toBe(50);
  });
});

describe('the broker of a brokers page address', () => {
  it.each([
    ['/ui/brokers/redis/r1', { type: 'REDIS', name: 'r1' }],
    ['/ui/brokers/kafka/my%20cluster/topics/orders', { type: 'KAFKA', name: 'my cluster' }],
    ['/ui/brokers/rabbitmq/rb/all-queues', { type: 'RABBITMQ', name: 'rb' }],
    ['/ui/brokers/tarantool/t', { type: 'TARANTOOL', name: 't' }],
    ['/ui/brokers', undefined],
    ['/ui/brokers/redis', undefined],
    ['/ui/brokers/unknown/x', undefined],
    ['/ui/brokers/etcd/%E0%A4%A', undefined],
  ])('%s', (path, broker) => expect(brokerOfPath(path)).toEqual(broker));
});
