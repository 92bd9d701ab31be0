// What the designer's task card hands to the content of each step type.
import type { ComponentType } from 'react';

export type TaskType = 'SEND_MESSAGE' | 'READ_MESSAGE' | 'SEND_SQL' | 'TIMER' | 'SCRIPT' | 'REST' | 'SUB_SCENARIO';

// A canvas node's data: the common fields and the step type's own properties spread beside them.
export interface StepNodeData {
  type: TaskType;
  name?: string;
  description?: string | null;
  timeout?: string | null;
  iterations?: number;
  hasErrorEvent?: boolean;
  [property: string]: unknown;
}

export interface StepContentProps {
  nodeId: string;
  data: StepNodeData;
  // Writes the given properties into the node's data at once (one designer node update).
  update: (patch: Partial<StepNodeData>) => void;
  // An older version is shown: nothing may be changed.
  readOnly: boolean;
}

export type StepContent = ComponentType<StepContentProps>;
