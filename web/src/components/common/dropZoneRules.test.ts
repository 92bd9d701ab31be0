import { describe, expect, it } from 'vitest';
import { checkFiles, MIB, randomFileId } from './dropZoneRules';

const file = (name: string, size: number, type = '') => ({ name, size, type });

describe('drop zone rules', () => {
  it('refuses a 9 MiB PNG naming 8 MB, keeps a 40 MiB video', () => {
    const { accepted, rejections } = checkFiles(
      [file('a.png', 9 * MIB, 'image/png'), file('b.MP4', 40 * MIB, 'video/mp4')],
      'FEEDBACK',
      0,
    );
    expect(accepted.map((f) => f.name)).toEqual(['b.MP4']);
    expect(rejections).toEqual([{ key: 'dropzone.tooLarge', params: { type: 'image', size: '8 MB' } }]);
  });

  it('refuses the eleventh feedback file with the count message', () => {
    const files = Array.from({ length: 11 }, (_, i) => file(`${i}.jpg`, 10));
    const { accepted, rejections } = checkFiles(files, 'FEEDBACK', 0);
    expect(accepted).toHaveLength(10);
    expect(rejections).toEqual([{ key: 'dropzone.tooMany', suffix: '10' }]);
  });

  it.each([
    ['OPENAPI', 'api.yaml', true],
    ['OPENAPI', 'api.yml', false],
    ['POSTMAN', 'c.json', true],
    ['SCENARIO', 'c.txt', false],
    ['EXCEL', 'BOOK.XLSX', true],
  ] as const)('%s accepts %s: %s', (kind, name, ok) => {
    expect(checkFiles([file(name, 1)], kind, 0).accepted.length === 1).toBe(ok);
  });

  it('reports each type message once and counts files already kept', () => {
    const r = checkFiles([file('a.txt', 1), file('b.txt', 1)], 'SCENARIO', 0);
    expect(r.rejections).toEqual([{ key: 'dropzone.typeJson' }]);
    expect(checkFiles([file('a.json', 1)], 'SCENARIO', 1).accepted).toHaveLength(0);
  });

  it('file ids are 9 base-36 characters', () => {
    expect(randomFileId()).toMatch(/^[0-9a-z]{9}$/);
  });
});
