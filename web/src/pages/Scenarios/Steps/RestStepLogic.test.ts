import { describe, expect, it } from 'vitest';
import { copyBody, mappingsOf, mappingsPatch, requestOptions, requestSave } from './RestStepLogic';

describe('REST step rules', () => {
  it('an internal request is updated in place, a shared one gets an internal copy in its collection', () => {
    expect(requestSave({ internal: true }, 4)).toEqual({ kind: 'update' });
    expect(requestSave({ internal: false }, 4)).toEqual({ kind: 'copy', collectionId: 4 });
    expect(requestSave({}, 4)).toEqual({ kind: 'copy', collectionId: 4 });
  });

  it('the copy leaves out what the store assigns and is internal', () => {
    expect(copyBody({ id: 3, path: '/a', updated: 'x', name: 'n', type: 'REQUEST', internal: false })).toEqual({
      name: 'n',
      type: 'REQUEST',
      internal: true,
    });
  });

  it('reads and writes the mappings, trimming and storing an empty body mapping as none', () => {
    const m = mappingsOf({ bindingRules: null, headersBindingRules: [{ header: ' X-Id ', propertyName: 'id' }] });
    expect(m).toEqual({
      bindingRules: '',
      headersBindingRules: [{ header: ' X-Id ', propertyName: 'id', enabled: false }],
    });
    expect(mappingsPatch(m)).toEqual({
      bindingRules: null,
      headersBindingRules: [{ header: 'X-Id', propertyName: 'id', enabled: false }],
    });
  });

  it('lists the requests that have an id with their internal mark', () => {
    expect(requestOptions([{ id: 1, name: 'a' }, { name: 'no id' }, { id: 2, name: 'b', internal: true }])).toEqual([
      { id: 1, name: 'a', internal: false },
      { id: 2, name: 'b', internal: true },
    ]);
    expect(requestOptions(null)).toEqual([]);
  });
});
