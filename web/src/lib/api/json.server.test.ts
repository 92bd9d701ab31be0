// The interface's API client against the real backend and a real etcd server: lease ids, which
// etcd makes above 2^53, are read, renewed and deleted with every digit. Runs where the backend
// binary is named (VORN_BACKEND_BIN, as the project's test run sets it).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { operationDescriptors } from '../../generated-sources/core/operations';
import { createConfiguration } from './config';
import { callOperation, type Configuration, type OperationDescriptor } from './runtime';
// @ts-expect-error the test helpers are plain JavaScript
import { testServer } from '../../../tests/screens/harness.mjs';
// @ts-expect-error the test helpers are plain JavaScript
import { freePort, startRealBackend } from '../../../tests/smoke/real-backend.mjs';

const binary = process.env.VORN_BACKEND_BIN;

interface Server {
  read: (file: string) => string;
  stop: () => void;
}
interface Backend {
  url: string;
  close: () => Promise<void>;
}

describe.skipIf(!binary)('64-bit ids through the API client', () => {
  let etcd: Server;
  let backend: Backend;
  let config: Configuration;
  const op = (name: keyof typeof operationDescriptors) => operationDescriptors[name] as OperationDescriptor;

  beforeAll(async () => {
    etcd = testServer('etcd') as Server;
    backend = (await startRealBackend({ binary, port: await freePort() })) as Backend;
    config = createConfiguration({ basePath: backend.url, middleware: [], credentials: 'omit' });
    const added = await fetch(`${backend.url}/core/brokers/management`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        type: 'ETCD',
        name: 'ids',
        host: `127.0.0.1:${etcd.read('plain/port')}`,
        timeout: 'PT3S',
      }),
    });
    expect(added.status).toBe(201);
  }, 120000);

  afterAll(async () => {
    await backend?.close();
    etcd?.stop();
  });

  it('reads a lease id above 2^53 exactly, renews it and deletes it by that id', async () => {
    await callOperation(config, op('createLease'), { brokerName: 'ids', body: { ttl: 60 } });
    const raw = await (await fetch(`${backend.url}/core/etcd/leases/ids?page=1&perPage=100`)).text();
    const digits = [...raw.matchAll(/"id":(\d+)/g)].map((m) => m[1]);
    const id = digits.find((d) => !Number.isSafeInteger(Number(d)));
    expect(id, raw).toBeDefined();

    const listed = (await callOperation(config, op('getLeases'), { brokerName: 'ids', page: 1, perPage: 100 })) as {
      leases?: { id?: unknown }[];
    };
    const lease = listed.leases?.map((l) => l.id).find((v) => String(v) === id);
    expect(lease, JSON.stringify(digits)).toBeDefined();

    await callOperation(config, op('keepAliveLease'), { brokerName: 'ids', leaseId: lease });
    await callOperation(config, op('deleteLeases'), { brokerName: 'ids', body: [lease] });
    const after = await (await fetch(`${backend.url}/core/etcd/leases/ids?page=1&perPage=100`)).text();
    expect(after.includes(`"id":${id}`), after).toBe(false);
  });
});
