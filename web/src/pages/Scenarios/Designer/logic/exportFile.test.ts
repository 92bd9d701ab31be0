import { describe, expect, it } from 'vitest';
import { buildScenarioFile } from './exportFile';
import type { ScenarioRecord } from './model';

describe('scenario file', () => {
  it('holds the record with the named requests and templates, cleaned', async () => {
    const record: ScenarioRecord = {
      id: 1,
      name: 's',
      schema: {
        nodes: [
          { uuid: 'r1', type: 'REST', properties: { type: 'REST', requestId: 5 } },
          { uuid: 'r2', type: 'REST', properties: { type: 'REST', requestId: null } },
          {
            uuid: 'sp',
            type: 'SUB_PROCESS',
            children: [
              { uuid: 'm', type: 'SEND_MESSAGE', properties: { type: 'SEND_MESSAGE', templateHeaderId: 9 } },
              { uuid: 'r3', type: 'REST', properties: { type: 'REST', requestId: '6' } },
              { uuid: 'r4', type: 'REST', properties: { type: 'REST', requestId: 5 } },
            ],
          },
        ],
      },
    };
    const asked: number[] = [];
    const file = await buildScenarioFile(
      record,
      async (id) => {
        asked.push(id);
        return id === 5 ? { id, internal: true, authorization: { type: 'BEARER' } } : { id, internal: false };
      },
      async (id) => ({ id, name: 't', creationDate: '2026-01-01' }),
    );
    expect(asked).toEqual([5, 6]);
    expect(file).toEqual({
      scenario: record,
      resources: {
        requests: [
          { id: 5, authorization: { type: 'BEARER' } },
          { id: 6, authorization: { type: 'NO_AUTH' } },
        ],
        templates: { 9: { id: 9, name: 't' } },
      },
    });
  });
});
