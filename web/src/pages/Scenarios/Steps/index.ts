// The content each step type shows inside its task card, by type.
import type { StepContent, TaskType } from '../Designer/stepContract';
import { ReadMessageStep } from './ReadMessageStep';
import { RestStep } from './RestStep';
import { ScriptContent } from './Script/ScriptContent';
import { SendMessageContent } from './SendMessage/SendMessageContent';
import { SendSqlStep } from './SendSqlStep';
import { SubScenarioContent } from './SubScenario/SubScenarioContent';
import { TimerContent } from './Timer/TimerContent';

export const stepContents: Partial<Record<TaskType, StepContent>> = {
  TIMER: TimerContent,
  SCRIPT: ScriptContent,
  SUB_SCENARIO: SubScenarioContent,
  SEND_MESSAGE: SendMessageContent,
  READ_MESSAGE: ReadMessageStep,
  SEND_SQL: SendSqlStep,
  REST: RestStep,
};
