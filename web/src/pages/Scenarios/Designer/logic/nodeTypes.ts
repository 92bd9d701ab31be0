// The node types: palette order, default names, the properties each writes and starts with.
import type { EdgeKind, GatewayType, NodeData, NodeType } from './model';

export const TASK_TYPES = [
  'SEND_MESSAGE',
  'READ_MESSAGE',
  'SEND_SQL',
  'TIMER',
  'SCRIPT',
  'REST',
  'SUB_SCENARIO',
] as const;
export const GATEWAY_TYPES: GatewayType[] = ['INCLUSIVE_GATEWAY', 'EXCLUSIVE_GATEWAY', 'PARALLEL_GATEWAY'];
// The palette, top to bottom (the gateways sit behind their own button).
export const PALETTE: NodeType[] = [...TASK_TYPES.slice(0, 6), 'SUB_PROCESS', 'SUB_SCENARIO'];

// The media-type key under which a palette entry carries its node type while dragged.
export const DRAG_TYPE_KEY = 'application/vorn-designer-node';

export const isGateway = (t: string | undefined): t is GatewayType => GATEWAY_TYPES.includes(t as GatewayType);
export const isSubProcess = (t: string | undefined) => t === 'SUB_PROCESS';
export const isTask = (t: string | undefined) => (TASK_TYPES as readonly string[]).includes(t ?? '');

// Translation key of a type's name (its default node name as well).
export const typeNameKey = (t: NodeType) => `scenarioDesigner.types.${t}`;

// The properties each type writes to the document (besides type and hasErrorEvent).
export const PROPERTY_KEYS: Record<NodeType, string[]> = {
  SEND_MESSAGE: ['templateHeaderId'],
  READ_MESSAGE: ['headerRegex', 'bindingRules', 'queueSelector'],
  SEND_SQL: ['connectionCredentialsId', 'sql', 'bindingRules', 'resultProperty'],
  TIMER: ['duration'],
  SCRIPT: ['script'],
  REST: ['bindingRules', 'collectionId', 'requestId', 'headersBindingRules'],
  SUB_PROCESS: [],
  SUB_SCENARIO: ['scenarioId', 'inputVariables', 'outputVariables'],
  INCLUSIVE_GATEWAY: [],
  EXCLUSIVE_GATEWAY: [],
  PARALLEL_GATEWAY: [],
};

const DEFAULT_PROPERTIES: Partial<Record<NodeType, () => Record<string, unknown>>> = {
  SEND_MESSAGE: () => ({ templateHeaderId: null }),
  READ_MESSAGE: () => ({
    headerRegex: null,
    bindingRules: null,
    queueSelector: { brokerName: null, brokerType: null },
  }),
  SEND_SQL: () => ({ connectionCredentialsId: null, sql: '', bindingRules: [], resultProperty: null }),
  TIMER: () => ({ duration: null }),
  SCRIPT: () => ({ script: null }),
  REST: () => ({ collectionId: null, requestId: null, bindingRules: null, headersBindingRules: [] }),
  SUB_SCENARIO: () => ({ scenarioId: null, inputVariables: null, outputVariables: null }),
};

// The data a newly dropped node starts with.
export function newNodeData(type: NodeType, name: string): NodeData {
  return { type, name, description: null, iterations: 1, ...(DEFAULT_PROPERTIES[type]?.() ?? {}) };
}

// The kind of connection a node's main source handle starts.
export function mainHandle(type: NodeType): EdgeKind {
  return type === 'INCLUSIVE_GATEWAY' || type === 'EXCLUSIVE_GATEWAY' ? 'GATEWAY' : 'DEFAULT';
}

// Sizes used where a node has not been measured yet.
export const SUB_PROCESS_SIZE = { width: 600, height: 450 };
export const SUB_PROCESS_MIN = { width: 300, height: 150 };
export const TASK_WIDTH = 290;
export const GATEWAY_SIZE = 80;
export const FALLBACK_SIZE = { width: 280, height: 120 };
