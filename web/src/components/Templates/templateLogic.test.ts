import { describe, expect, it } from 'vitest';
import { templateParams } from './templateLogic';

describe("a template's parameters", () => {
  it('paramsV1 wins when it has entries; else old params are converted entry by entry', () => {
    const v1 = [{ key: 'a', value: { type: 'RANDOM_UUID' } }];
    expect(templateParams({ paramsV1: v1, params: [{ key: 'x', type: 'STRING' }] })).toEqual(v1);
    expect(
      templateParams({
        paramsV1: [],
        params: [
          { key: 's', type: 'STRING', value: 'v' },
          { key: 'u', type: 'RANDOM_UUID', value: 'dropped' },
          { key: 'n', type: 'NOPE', value: 'kept' },
        ],
      }),
    ).toEqual([
      { key: 's', value: { type: 'STRING', value: 'v' } },
      { key: 'u', value: { type: 'RANDOM_UUID' } },
      { key: 'n', value: { type: 'STRING', value: 'kept' } },
    ]);
    expect(templateParams(undefined)).toEqual([]);
  });
});
