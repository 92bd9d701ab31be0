import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const webDir = resolve(__dirname, '../../..');
const script = join(webDir, 'scripts', 'gen-api.mjs');
const work = mkdtempSync(join(tmpdir(), 'vorn-gen-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

function generate(input: string, out: string) {
  return execFileSync(process.execPath, [script, '--input', input, '--out', out, '--force'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

function descriptors(out: string): Record<string, Record<string, unknown>> {
  const text = readFileSync(join(out, 'operations.ts'), 'utf8');
  return Object.fromEntries(
    [...text.matchAll(/^ {2}"(\w+)": (\{.*\}),$/gm)].map((m) => [m[1], JSON.parse(m[2]) as Record<string, unknown>]),
  );
}

describe('client generator', () => {
  it('merges the parts and describes each operation', () => {
    const out = join(work, 'fixture');
    expect(generate(join(webDir, 'tests/fixtures/api/openapi.yaml'), out)).toContain('6 operations, 1 parts merged');
    const d = descriptors(out);
    expect(d.getTemplateHeaders).toMatchObject({
      method: 'GET',
      pathParams: ['brokerName', 'queueName'],
      required: ['brokerName', 'queueName'],
      headers: ['X-Trace'],
      query: [
        { name: 'types', explode: true },
        { name: 'ids', explode: false },
        { name: 'page', explode: true },
      ],
    });
    expect(d.addTemplate).toMatchObject({ required: ['brokerName', 'queueName', 'templateName'], body: 'json' });
    expect(d.updateSettings).toMatchObject({ required: ['body'], body: 'json', response: 'none' });
    expect(d.addReview).toMatchObject({ body: 'multipart', response: 'text' });
    expect(d.getHealth).toMatchObject({ path: '/health', response: 'text' });
    const ops = readFileSync(join(out, 'operations.ts'), 'utf8');
    for (const cls of ['ApplicationInfoApi', 'TemplatesApi', 'UserApi', 'ReviewsApi', 'DefaultApi']) {
      expect(ops).toContain(`export class ${cls} extends BaseApi`);
    }
    expect(readFileSync(join(out, 'schema.d.ts'), 'utf8')).toContain('ApplicationInfo: {');
  });

  it('marks the operations the backend answers "unimplemented" as not offered', () => {
    const out = join(work, 'project');
    generate(join(webDir, '..', 'api', 'openapi.yaml'), out);
    const d = descriptors(out);
    const offered = (id: string) => d[id].offered !== false;
    expect(
      ['getUserGroups', 'analyzeTopic', 'getTopicAnalysis', 'getAllScenarioSchedules', 'addScenarioSchedule'].filter(
        offered,
      ),
    ).toEqual([]);
    expect(['getManagementBrokers', 'executeQuery', 'getTopicConfigs'].every(offered)).toBe(true);
  });

  it('refuses parts that define the same member differently', () => {
    const dir = join(work, 'clash');
    mkdirSync(join(dir, 'components'), { recursive: true });
    writeFileSync(join(dir, 'openapi.yaml'), 'openapi: 3.0.3\ninfo: {title: t, version: "1"}\npaths: {}\n');
    writeFileSync(join(dir, 'components', 'a.yaml'), 'components:\n  schemas:\n    X: {type: string}\n');
    writeFileSync(join(dir, 'components', 'b.yaml'), 'components:\n  schemas:\n    X: {type: integer}\n');
    expect(() => generate(join(dir, 'openapi.yaml'), join(dir, 'out'))).toThrow();
  });

  it('writes an empty client when there is no description', () => {
    const out = join(work, 'none');
    expect(generate(join(work, 'missing.yaml'), out)).toContain('wrote an empty client');
    expect(readFileSync(join(out, 'schema.d.ts'), 'utf8')).toContain('export interface paths {}');
  });
});
