// The content each step type shows inside its task card, by type.
import type { StepContent, TaskType } from '../Designer/stepContract';
import { ReadMessageStep } from './ReadMessageStep';
import { RestStep } from './RestStep';
import { SendSqlStep } from './SendSqlStep';

export const stepContents: Partial<Record<TaskType, StepContent>> = {
  READ_MESSAGE: ReadMessageStep,
  SEND_SQL: SendSqlStep,
  REST: RestStep,
};
