// The scenario file: the stored record with the REST requests and message templates its steps name.
import type { DocNode, ScenarioRecord } from './model';

export interface ScenarioFile {
  scenario: ScenarioRecord;
  resources: { requests: Record<string, unknown>[]; templates: Record<string, Record<string, unknown>> };
}

function allNodes(list: DocNode[] | undefined): DocNode[] {
  return (list ?? []).flatMap((n) => [n, ...allNodes(n.children)]);
}

const numeric = (v: unknown): number | undefined => {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && /^\d+$/.test(v.trim())) return Number(v);
  return undefined;
};

// The ids of the requests of REST steps and of the templates of send steps, each once.
export function namedResources(record: ScenarioRecord): { requests: number[]; templates: number[] } {
  const requests = new Set<number>();
  const templates = new Set<number>();
  for (const n of allNodes(record.schema?.nodes)) {
    const p = n.properties ?? {};
    if (n.type === 'REST' && numeric(p.requestId) !== undefined) requests.add(numeric(p.requestId)!);
    if (n.type === 'SEND_MESSAGE' && numeric(p.templateHeaderId) !== undefined)
      templates.add(numeric(p.templateHeaderId)!);
  }
  return { requests: [...requests], templates: [...templates] };
}

export async function buildScenarioFile(
  record: ScenarioRecord,
  getRequest: (id: number) => Promise<Record<string, unknown>>,
  getTemplate: (id: number) => Promise<Record<string, unknown>>,
): Promise<ScenarioFile> {
  const named = namedResources(record);
  const requests = await Promise.all(
    named.requests.map(async (id) => {
      const { internal: _internal, ...r } = await getRequest(id);
      return r.authorization ? r : { ...r, authorization: { type: 'NO_AUTH' } };
    }),
  );
  const templates: ScenarioFile['resources']['templates'] = {};
  for (const id of named.templates) {
    const { creationDate: _c, ...tpl } = await getTemplate(id);
    templates[String(id)] = tpl;
  }
  return { scenario: record, resources: { requests, templates } };
}

export const scenarioFileName = (record: ScenarioRecord) => `${record.name ?? 'scenario'}.json`;
