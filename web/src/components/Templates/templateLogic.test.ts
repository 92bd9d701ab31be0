import { describe, expect, it } from 'vitest';
import { draggedWidth, templateParams } from './templateLogic';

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

describe("the template sidebar's drag handle", () => {
  it('sets the width at the drag start plus the distance dragged, both ways, with a floor', () => {
    expect(draggedWidth(280, 300, 420)).toBe(400);
    expect(draggedWidth(280, 300, 250)).toBe(230);
    expect(draggedWidth(280, 300, 0)).toBe(180);
  });
});
