// The scenario document as the designer reads and writes it, and the canvas records it is shown as.
import type { Edge, Node } from '@xyflow/react';
import type { TaskType } from '../stepContract';

export type GatewayType = 'INCLUSIVE_GATEWAY' | 'EXCLUSIVE_GATEWAY' | 'PARALLEL_GATEWAY';
export type NodeType = TaskType | GatewayType | 'SUB_PROCESS';
export type EdgeKind = 'DEFAULT' | 'ERROR_BOUNDARY_EVENT' | 'TIMER_EVENT' | 'GATEWAY';

export interface XY {
  x: number;
  y: number;
}

export interface DocEdge {
  id: string;
  sourceRef: string;
  targetRef: string;
  type: EdgeKind;
  script?: { script: string; format: string };
  conditionExpression?: string;
}

export interface DocNode {
  uuid: string;
  type: NodeType;
  name?: string;
  description?: string | null;
  timeout?: string | null;
  iterations?: number;
  properties?: Record<string, unknown> | null;
  position?: XY;
  sourceRefs?: string[];
  targetRefs?: string[];
  parentId?: string;
  dimension?: { width: number; height: number };
  children?: DocNode[];
  edges?: DocEdge[];
}

export interface ErrorDefinition {
  id: string;
  errorCodeVariable?: string;
  errorMessageVariable?: string;
  errorRef: string;
}

export interface DocBoundaryEvent {
  id: string;
  name: string;
  attachedRef: string;
  targetRef: string;
  type: 'ERROR' | 'TIMER';
  errorDefinition?: ErrorDefinition;
}

export interface DocError {
  id: string;
  name: string;
  errorCode?: string;
  errorMessage?: string;
}

export interface ScenarioDocument {
  nodes?: DocNode[];
  edges?: DocEdge[];
  boundaryEvents?: DocBoundaryEvent[];
  errors?: DocError[];
}

export interface Reference {
  label: string;
  value: string;
}

// An error shared by every error connection that references it.
export interface GlobalError {
  refToGlobalVariable: Reference;
  title?: string;
  code?: string;
  message?: string;
  script?: string;
  variableCode?: string;
  variableMessage?: string;
}

export interface NodeData extends Record<string, unknown> {
  type: NodeType;
  name?: string;
  description?: string | null;
  timeout?: string | null;
  iterations?: number;
  hasErrorEvent?: boolean;
}

export interface EdgeData extends Record<string, unknown> {
  script?: string;
  conditionExpression?: string;
  refToGlobalVariable?: Reference;
  name?: string;
  code?: string;
  message?: string;
  variableCode?: string;
  variableMessage?: string;
}

export type CanvasNode = Node<NodeData>;
export type CanvasEdge = Edge<EdgeData>;

export interface Graph {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
}

export type StartVariableType = 'STRING' | 'BOOLEAN' | 'NUMBER' | 'OBJECT' | 'PARAM';

export interface StartVariable {
  name: string;
  type: StartVariableType;
  value: unknown;
}

// The scenario record as the designer reads it (a version's record is matched onto it).
export interface ScenarioRecord {
  id: number;
  name?: string;
  timeout?: string | null;
  actualVersion?: boolean;
  version?: number;
  validated?: boolean;
  schema?: ScenarioDocument | null;
  startVariables?: StartVariable[] | null;
  [member: string]: unknown;
}
