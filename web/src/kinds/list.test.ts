// The kinds list holds every broker type of the API that is registered on its own.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { parse } from 'yaml';
import { KINDS } from '.';

describe('the kinds list', () => {
  it("has one entry for every broker type of the API but ksqlDB (a Kafka cluster's part)", () => {
    const api = parse(readFileSync('../api/components/enumerations.yaml', 'utf8'));
    const types: string[] = api.components.schemas.BrokerType.enum;
    expect(KINDS.map((k) => k.type).sort()).toEqual(types.filter((t) => t !== 'KSQLDB').sort());
  });
});
