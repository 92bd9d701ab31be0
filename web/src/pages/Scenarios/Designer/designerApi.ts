// The designer's operations, run through the generated client's descriptors.
import { operationDescriptors } from '../../../generated-sources/core/operations';
import { call } from '../../../lib/api/clients';
import type { OperationDescriptor } from '../../../lib/api/runtime';
import type { ScenarioDocument, ScenarioRecord, StartVariable } from './logic/model';

type Name = keyof typeof operationDescriptors;
const run = <T>(name: Name, params?: Record<string, unknown>) =>
  call<T>(operationDescriptors[name] as OperationDescriptor, params);

export interface VersionRecord {
  id: number;
  version?: number;
  name?: string;
  scenarioId?: number;
  scenarioName?: string;
  scenarioTimeout?: string;
  bpmnProcess?: ScenarioDocument;
}

export interface VersionList {
  name?: string;
  pageCount?: number;
  versions?: { id: number; name?: string; version?: number; actualVersion?: boolean; createDttm?: string }[];
}

export interface UserParameter {
  key?: string;
  value?: string;
}

// A version's own record read as the scenario record the designer edits.
export function versionAsScenario(v: VersionRecord, actual: boolean): ScenarioRecord {
  return {
    id: v.scenarioId ?? 0,
    name: v.scenarioName ?? v.name,
    timeout: v.scenarioTimeout,
    actualVersion: actual,
    version: v.version,
    schema: v.bpmnProcess,
  };
}

export const designerApi = {
  getScenario: (id: number) => run<ScenarioRecord>('getScenario', { id }),
  getVersion: (scenarioId: number, versionId: number) =>
    run<VersionRecord>('getScenarioVersion', { scenarioId, versionId }),
  getVersions: (scenarioId: number) => run<VersionList>('getScenarioVersions', { scenarioId, page: 1, perPage: 1000 }),
  updateScenario: (
    record: ScenarioRecord,
    schema: ScenarioDocument,
    startVariables: StartVariable[] | null | undefined,
    force: boolean,
  ) =>
    run<ScenarioRecord>('updateScenario', {
      force: force ? true : undefined,
      body: {
        id: record.id,
        name: record.name,
        timeout: record.timeout ?? undefined,
        startVariables: startVariables ?? undefined,
        schema,
      },
    }),
  getRequest: (id: number) => run<Record<string, unknown>>('getRequestById', { id }),
  getTemplate: (id: number) => run<Record<string, unknown>>('getTemplate', { id }),
  getUserParameters: () => run<UserParameter[]>('getUserParameters'),
};
