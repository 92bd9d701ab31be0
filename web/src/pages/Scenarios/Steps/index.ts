// The content each step type shows inside its task card, by type.
import type { StepContent, TaskType } from '../Designer/stepContract';

export const stepContents: Partial<Record<TaskType, StepContent>> = {};
