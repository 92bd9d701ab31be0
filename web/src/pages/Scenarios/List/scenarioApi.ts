// The scenario list's operations, run through the generated client's descriptors, and the query
// keys the list, the cards and the dialogs share.
import { runOperation } from '../../../lib/api/operation';

export type ScenarioStatus = 'CREATED' | 'RUNNING' | 'DONE' | 'ERROR' | 'CANCELED' | 'UNKNOWN';

export interface Scenario {
  id: number;
  groupId?: number | null;
  actualVersion?: number | null;
  name: string;
  timeout?: string | null;
  status?: ScenarioStatus | string;
  schema?: Record<string, unknown> | null;
  isShared?: boolean;
  isFavorite?: boolean;
  authorLogin?: string;
  validated?: boolean;
  startVariables?: unknown;
}

export interface ScenarioPage {
  items?: Scenario[];
  pageCount?: number;
}

export interface ScenarioGroup {
  id: number;
  name: string;
  created?: string;
  updated?: string;
}

export interface Schedule {
  id?: number;
  name: string;
  scenarioId: number;
  enable: boolean;
  cron?: string;
  fireTime?: string;
  iterations?: number;
}

// What a dialog of one scenario is given.
export interface ScenarioDialogProps {
  open: boolean;
  scenario: Scenario;
  onClose: () => void;
}

export interface ScenarioListQuery {
  page: number;
  perPage: number;
  search?: string;
  groupId?: number;
  onlyFavorites?: boolean;
}

// Query keys: every read of scenario lists starts with SCENARIOS_KEY, so one invalidation reaches
// the list page, the dashboard's card and any other view of scenarios.
export const SCENARIOS_KEY = 'getScenarios';
export const GROUPS_KEY = 'getGroups';
export const SCHEDULES_KEY = 'getAllScenarioSchedules';
export const VERSIONS_KEY = 'getScenarioVersions';
export const FAVORITES_KEY = 'getFavorites';

export const scenarioApi = {
  list: (q: ScenarioListQuery) =>
    runOperation<ScenarioPage>('getScenarios', {
      page: q.page,
      perPage: q.perPage,
      search: q.search || undefined,
      groupId: q.groupId || undefined,
      onlyFavorites: q.onlyFavorites || undefined,
    }),
  add: (scenarioName: string, timeout?: string, groupId?: number) =>
    runOperation<Scenario>('addScenario', {
      scenarioName,
      timeout: timeout || undefined,
      groupId: groupId || undefined,
    }),
  rename: (id: number, scenarioName: string, timeout?: string, groupId?: number) =>
    runOperation<Scenario>('renameScenario', {
      id,
      scenarioName,
      timeout: timeout || undefined,
      groupId: groupId || undefined,
    }),
  remove: (id: number) => runOperation<unknown>('deleteScenario', { id }),
  copy: (id: number) => runOperation<Scenario>('copyScenario', { id }),
  launch: (id: number) => runOperation<unknown>('launchScenario', { id }),
  stop: (id: number) => runOperation<unknown>('stopScenario', { id }),
  import: (scenarioName: string, body: Record<string, unknown>) =>
    runOperation<Scenario>('importScenario', { scenarioName, body }),
  share: (id: number, userDtos: { id?: number }[], comment: string | undefined, shareResources: boolean) =>
    runOperation<unknown>('shareScenario', { id, shareResources, body: { userDtos, comment } }),
  groups: () => runOperation<ScenarioGroup[]>('getGroups'),
  createGroup: (groupName: string) => runOperation<ScenarioGroup>('createGroup', { groupName }),
  renameGroup: (id: number, groupName: string) => runOperation<ScenarioGroup>('renameGroup', { id, groupName }),
  deleteGroup: (id: number, force?: boolean) =>
    runOperation<unknown>('deleteGroup', { id, force: force ? true : undefined }),
  schedules: (scenarioId: number) => runOperation<Schedule[]>('getAllScenarioSchedules', { scenarioId }),
  addSchedule: (schedule: Schedule) => runOperation<unknown>('addScenarioSchedule', { body: schedule }),
  launchSchedule: (scheduleId: number) => runOperation<unknown>('launchScenarioSchedule', { scheduleId }),
  stopSchedule: (scheduleId: number) => runOperation<unknown>('stopScenarioSchedule', { scheduleId }),
  deleteSchedule: (scheduleId: number) => runOperation<unknown>('deleteScenarioSchedule', { scheduleId }),
  // A favorite of a scenario names it by its name and its id.
  favorite: (scenario: Pick<Scenario, 'id' | 'name'>, on: boolean) =>
    runOperation<unknown>(on ? 'addFavorite' : 'deleteFavorite', {
      type: 'SCENARIO',
      resourceName: scenario.name,
      resourcePath: String(scenario.id),
    }),
};

// A failed write is reported by the query layer's error toasts; a confirmation that awaits it
// only needs to know it ended.
export const reported = () => undefined;
