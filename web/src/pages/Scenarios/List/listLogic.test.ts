import { describe, expect, it } from 'vitest';
import {
  checkScenarioFile,
  importBody,
  readListState,
  restCollections,
  visibleGroups,
  withListChange,
  withListDefaults,
} from './listLogic';

const q = (text: string) => new URLSearchParams(text);

describe('list state in the address', () => {
  it('waits for the page and its size, then reads search, group and favorites', () => {
    expect(readListState(q('search=a'))).toBeNull();
    expect(readListState(q('page=1'))).toBeNull();
    expect(readListState(q('page=0&perPage=15'))).toBeNull();
    expect(readListState(q('page=2&perPage=30&search=x&groupId=7&onlyFavorites=true'))).toEqual({
      page: 2,
      perPage: 30,
      search: 'x',
      groupId: 7,
      onlyFavorites: true,
    });
    expect(readListState(q('page=1&perPage=15&groupId=abc&onlyFavorites=1'))).toMatchObject({
      groupId: 0,
      onlyFavorites: false,
    });
  });

  it.each([
    ['', false, 'page=1&perPage=15'],
    ['search=x&page=3', false, 'search=x&page=3&perPage=15'],
    ['page=2&perPage=45', true, 'page=2&perPage=45&onlyFavorites=true'],
    // The address wins over the stored choice once it names it.
    ['page=1&perPage=15&onlyFavorites=false', true, 'page=1&perPage=15&onlyFavorites=false'],
  ])('defaults of "%s" (stored favorites %s) give "%s"', (from, stored, to) => {
    expect(withListDefaults(q(from), stored).toString()).toBe(to);
  });

  it.each([
    [{ search: 'таймер' }, 'page=1&perPage=15&groupId=3&search=%D1%82%D0%B0%D0%B9%D0%BC%D0%B5%D1%80'],
    [{ search: '' }, 'page=1&perPage=15&groupId=3'],
    [{ groupId: 0 }, 'page=1&perPage=15&search=old'],
    [{ groupId: 9 }, 'page=1&perPage=15&groupId=9&search=old'],
    [{ onlyFavorites: true }, 'page=1&perPage=15&groupId=3&search=old&onlyFavorites=true'],
    [{ onlyFavorites: false }, 'page=1&perPage=15&groupId=3&search=old'],
  ])('a change %j returns to page 1 and drops empty keys', (change, to) => {
    const from = q('page=4&perPage=15&groupId=3&search=old&onlyFavorites=true');
    if (!('onlyFavorites' in change)) from.delete('onlyFavorites');
    expect(withListChange(from, change).toString()).toBe(to);
  });
});

describe('group panel', () => {
  const groups = [
    { id: 1, name: 'бета' },
    { id: 2, name: 'Альфа' },
    { id: 3, name: 'Гамма-Бета' },
  ];
  it('filters by a substring in any case and sorts either way', () => {
    expect(visibleGroups(groups, 'БЕТ', true).map((g) => g.id)).toEqual([1, 3]);
    expect(visibleGroups(groups, '', true).map((g) => g.name)).toEqual(['Альфа', 'бета', 'Гамма-Бета']);
    expect(visibleGroups(groups, '  ', false).map((g) => g.name)).toEqual(['Гамма-Бета', 'бета', 'Альфа']);
    expect(groups.map((g) => g.id)).toEqual([1, 2, 3]);
  });
});

describe('scenario file', () => {
  const good = { scenario: { name: 'a', timeout: 'PT1M' }, resources: { requests: [], templates: {} } };
  it.each([
    ['not json', '{"scenario":', 'badJson'],
    ['no resources', JSON.stringify({ scenario: {} }), 'badContent'],
    ['resources without templates', JSON.stringify({ scenario: {}, resources: { requests: [] } }), 'badContent'],
    ['templates as a list', JSON.stringify({ scenario: {}, resources: { requests: [], templates: [] } }), 'badContent'],
    [
      'requests as an object',
      JSON.stringify({ scenario: {}, resources: { requests: {}, templates: {} } }),
      'badContent',
    ],
    ['a list for the scenario', JSON.stringify({ ...good, scenario: [] }), 'badContent'],
    ['a list at the top', '[]', 'badContent'],
  ])('%s is refused', (_name, text, error) => {
    expect(checkScenarioFile(text)).toEqual({ error });
  });

  it('a valid file is imported under the form\'s name, its requests without "updated"', () => {
    const checked = checkScenarioFile(
      JSON.stringify({
        scenario: { id: 4, name: 'file', timeout: 'PT1M', schema: { nodes: [] } },
        resources: { requests: [{ id: 1, name: 'r', updated: 'x' }], templates: { '7': { id: 7, updated: 'kept' } } },
      }),
    );
    if (!('file' in checked)) throw new Error('refused');
    expect(importBody(checked.file, 'form', '')).toEqual({
      scenario: { id: 4, name: 'form', timeout: '', schema: { nodes: [] } },
      resources: { requests: [{ id: 1, name: 'r' }], templates: { '7': { id: 7, updated: 'kept' } } },
    });
  });

  it('finds the collections of REST steps at any depth, once each', () => {
    const document = {
      nodes: [
        { type: 'REST', properties: { collectionId: 3, requestId: 9 } },
        { type: 'TIMER', properties: { collectionId: 8 } },
        { type: 'SUB_PROCESS', children: [{ type: 'REST', properties: { collectionId: '5' } }] },
        { type: 'REST', properties: { collectionId: 3 } },
        { type: 'REST', properties: {} },
      ],
    };
    expect(restCollections(document).sort()).toEqual([3, 5]);
    expect(restCollections(undefined)).toEqual([]);
  });
});
