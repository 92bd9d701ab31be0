// The content each step type shows inside its task card, by type. A type's code (its forms,
// drawers and the screens they borrow) loads the first time a card of that type is shown: the
// palette names the types without it, and a document loads only the types it holds.
import { lazyPage } from '../../../components/common/lazyPage';
import { loadPage } from '../../../components/common/loadPage';
import type { StepContent, TaskType } from '../Designer/stepContract';
import type { DocNode } from '../Designer/logic/model';

const LOADS: Record<TaskType, () => Promise<StepContent>> = {
  TIMER: () => import('./Timer/TimerContent').then((m) => m.TimerContent),
  SCRIPT: () => import('./Script/ScriptContent').then((m) => m.ScriptContent),
  SUB_SCENARIO: () => import('./SubScenario/SubScenarioContent').then((m) => m.SubScenarioContent),
  SEND_MESSAGE: () => import('./SendMessage/SendMessageContent').then((m) => m.SendMessageContent),
  READ_MESSAGE: () => import('./ReadMessageStep').then((m) => m.ReadMessageStep),
  SEND_SQL: () => import('./SendSqlStep').then((m) => m.SendSqlStep),
  REST: () => import('./RestStep').then((m) => m.RestStep),
};

const isTaskType = (type: string): type is TaskType => Object.hasOwn(LOADS, type);
const nameOf = (type: TaskType) => `pages/Scenarios/Steps/${type}`;
const moduleOf = (type: TaskType) => () => LOADS[type]().then((C) => ({ default: C }));

export const stepContents = Object.fromEntries(
  Object.keys(LOADS).map((type) => [type, lazyPage(nameOf(type as TaskType), moduleOf(type as TaskType))]),
) as unknown as Record<TaskType, StepContent>;

// The step types a document holds, sub-processes' steps included.
export function stepTypesOf(nodes: DocNode[] | null | undefined): TaskType[] {
  const found = new Set<TaskType>();
  const walk = (list: DocNode[] | null | undefined) => {
    for (const n of list ?? []) {
      if (isTaskType(n.type)) found.add(n.type);
      walk(n.children);
    }
  };
  walk(nodes);
  return [...found];
}

// Asks for the code of the given step types at once; settles when all of it has arrived or failed
// (a card whose code failed asks again when it is shown).
export function loadStepContents(types: TaskType[]) {
  return Promise.allSettled(types.map((type) => loadPage(nameOf(type), moduleOf(type))));
}
