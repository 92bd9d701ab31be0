// The scenario document onto the canvas and back.
import { isGateway, isSubProcess, PROPERTY_KEYS } from './nodeTypes';
import type {
  CanvasEdge,
  CanvasNode,
  DocBoundaryEvent,
  DocEdge,
  DocError,
  DocNode,
  EdgeData,
  EdgeKind,
  GlobalError,
  Graph,
  NodeData,
  ScenarioDocument,
} from './model';

const COMMON_KEYS = ['uuid', 'type', 'name', 'description', 'timeout', 'iterations'] as const;
const STRUCTURE_KEYS = [
  'properties',
  'position',
  'sourceRefs',
  'targetRefs',
  'parentId',
  'dimension',
  'children',
  'edges',
];

function omit<T extends object>(o: T, keys: string[]): Record<string, unknown> {
  return Object.fromEntries(Object.entries(o).filter(([k]) => !keys.includes(k)));
}

function nodeData(n: DocNode): NodeData {
  if (isGateway(n.type)) return { ...omit(n, ['children', 'edges']), type: n.type } as NodeData;
  const own = omit(n, STRUCTURE_KEYS);
  if (isSubProcess(n.type)) {
    return { ...own, type: n.type, hasErrorEvent: Boolean(n.properties?.hasErrorEvent) } as NodeData;
  }
  const props = omit(n.properties ?? {}, ['type']);
  return { ...own, ...props, type: n.type, iterations: n.iterations ?? 1 } as NodeData;
}

export interface Loaded extends Graph {
  globalErrors: GlobalError[];
}

export function documentToCanvas(doc: ScenarioDocument | null | undefined): Loaded {
  if (!doc) return { nodes: [], edges: [], globalErrors: [] };
  const nodes: CanvasNode[] = [];
  const docEdges: DocEdge[] = [...(doc.edges ?? [])];
  const walk = (list: DocNode[], parent?: string) => {
    for (const n of list) {
      const node: CanvasNode = {
        id: n.uuid,
        type: n.type,
        position: { x: n.position?.x ?? 0, y: n.position?.y ?? 0 },
        data: nodeData(n),
      };
      if (parent) {
        node.parentId = parent;
        node.extent = 'parent';
      }
      if (isSubProcess(n.type)) {
        node.width = n.dimension?.width;
        node.height = n.dimension?.height;
        node.style = { width: n.dimension?.width, height: n.dimension?.height };
      }
      nodes.push(node);
      if (isSubProcess(n.type)) {
        docEdges.push(...(n.edges ?? []));
        walk(n.children ?? [], n.uuid);
      }
    }
  };
  walk(doc.nodes ?? []);

  const events = new Map((doc.boundaryEvents ?? []).map((b) => [b.id, b]));
  const errorsById = new Map((doc.errors ?? []).map((e) => [e.id, e]));
  const edges = docEdges.map((e): CanvasEdge => {
    const boundary = e.type === 'ERROR_BOUNDARY_EVENT' || e.type === 'TIMER_EVENT';
    const kind: EdgeKind = boundary || e.type === 'GATEWAY' ? e.type : 'DEFAULT';
    const source = boundary ? (events.get(e.sourceRef)?.attachedRef ?? e.sourceRef) : e.sourceRef;
    const data: EdgeData = {};
    if (e.script?.script !== undefined) data.script = e.script.script;
    if (e.conditionExpression !== undefined) data.conditionExpression = e.conditionExpression;
    if (kind === 'ERROR_BOUNDARY_EVENT') {
      // The definition belongs to the boundary event that names this connection.
      const def = (doc.boundaryEvents ?? []).find((b) => b.targetRef === e.id)?.errorDefinition;
      if (def) {
        const err = errorsById.get(def.errorRef);
        data.refToGlobalVariable = { label: def.errorRef, value: def.errorRef };
        data.name = def.errorRef;
        if (err?.errorCode) data.code = err.errorCode;
        if (err?.errorMessage) data.message = err.errorMessage;
        if (def.errorCodeVariable) data.variableCode = def.errorCodeVariable;
        if (def.errorMessageVariable) data.variableMessage = def.errorMessageVariable;
      }
    }
    return { id: e.id, source, target: e.targetRef, type: kind, sourceHandle: kind, animated: true, data };
  });

  const globalErrors: GlobalError[] = [];
  for (const b of doc.boundaryEvents ?? []) {
    const def = b.errorDefinition;
    const err = def && errorsById.get(def.errorRef);
    if (!def || !err || globalErrors.some((g) => g.refToGlobalVariable.value === err.id)) continue;
    globalErrors.push({
      refToGlobalVariable: { label: err.id, value: err.id },
      title: err.name,
      code: err.errorCode,
      message: err.errorMessage,
      variableCode: def.errorCodeVariable,
      variableMessage: def.errorMessageVariable,
    });
  }
  return { nodes, edges, globalErrors };
}

const edgeKind = (e: CanvasEdge): EdgeKind => (e.sourceHandle ?? e.type ?? 'DEFAULT') as EdgeKind;

function nodeProperties(n: CanvasNode): Record<string, unknown> | null {
  const t = n.data.type;
  if (isGateway(t)) return null;
  const props: Record<string, unknown> = { type: t, hasErrorEvent: Boolean(n.data.hasErrorEvent) };
  for (const k of PROPERTY_KEYS[t]) {
    if (k === 'queueSelector') {
      const sel = n.data.queueSelector as { brokerType?: unknown } | undefined;
      if (sel && sel.brokerType) props[k] = sel;
      continue;
    }
    if (k in n.data) props[k] = n.data[k];
  }
  return props;
}

export function canvasToDocument(graph: Graph, globalErrors: GlobalError[]): ScenarioDocument {
  const known = new Map(globalErrors.map((g) => [g.refToGlobalVariable.value, g]));
  const refOf = (e: CanvasEdge) => e.data?.refToGlobalVariable?.value;

  const errors: DocError[] = [];
  for (const e of graph.edges) {
    const g = edgeKind(e) === 'ERROR_BOUNDARY_EVENT' && refOf(e) ? known.get(refOf(e)!) : undefined;
    if (!g || errors.some((x) => x.id === g.refToGlobalVariable.value)) continue;
    const id = g.refToGlobalVariable.value;
    errors.push({ id, name: id, errorCode: g.code, errorMessage: g.message });
  }

  const boundaryEvents: DocBoundaryEvent[] = [];
  for (const e of graph.edges) {
    const kind = edgeKind(e);
    if (kind !== 'ERROR_BOUNDARY_EVENT' && kind !== 'TIMER_EVENT') continue;
    const b: DocBoundaryEvent = {
      id: `boundary_ev_${e.id}`,
      name: `boundary_ev_${e.id}`,
      attachedRef: e.source,
      targetRef: e.id,
      type: kind === 'ERROR_BOUNDARY_EVENT' ? 'ERROR' : 'TIMER',
    };
    const g = kind === 'ERROR_BOUNDARY_EVENT' && refOf(e) ? known.get(refOf(e)!) : undefined;
    if (g) {
      b.errorDefinition = {
        id: `error_ev_def_${e.id}`,
        errorCodeVariable: g.variableCode,
        errorMessageVariable: g.variableMessage,
        errorRef: g.refToGlobalVariable.value,
      };
    }
    boundaryEvents.push(b);
  }

  const edges: DocEdge[] = graph.edges.map((e) => {
    const kind = edgeKind(e);
    let sourceRef = e.source;
    if (kind === 'ERROR_BOUNDARY_EVENT' || kind === 'TIMER_EVENT') {
      const type = kind === 'ERROR_BOUNDARY_EVENT' ? 'ERROR' : 'TIMER';
      sourceRef = boundaryEvents.find((b) => b.attachedRef === e.source && b.type === type)!.id;
    }
    const d: DocEdge = { id: e.id, sourceRef, targetRef: e.target, type: kind };
    if (e.data?.script) d.script = { script: e.data.script, format: 'groovy' };
    if (e.data?.conditionExpression) d.conditionExpression = e.data.conditionExpression;
    return d;
  });

  const docNodes = new Map<string, DocNode>();
  const all: DocNode[] = graph.nodes.map((n) => {
    const d: DocNode = { uuid: n.id, type: n.data.type } as DocNode;
    for (const k of COMMON_KEYS.slice(2)) {
      if (n.data[k] !== undefined) (d as unknown as Record<string, unknown>)[k] = n.data[k];
    }
    d.properties = nodeProperties(n);
    d.position = { x: n.position.x, y: n.position.y };
    d.sourceRefs = graph.edges.filter((e) => e.target === n.id).map((e) => e.id);
    d.targetRefs = graph.edges.filter((e) => e.source === n.id).map((e) => e.id);
    if (n.parentId) d.parentId = n.parentId;
    if (isSubProcess(n.data.type)) {
      d.dimension = { width: nodeWidth(n), height: nodeHeight(n) };
      d.children = [];
      d.edges = [];
    }
    docNodes.set(n.id, d);
    return d;
  });

  let topEdges = edges;
  const top: DocNode[] = [];
  for (const d of all) {
    const parent = d.parentId ? docNodes.get(d.parentId) : undefined;
    if (!parent || !isSubProcess(parent.type)) {
      top.push(d);
      continue;
    }
    parent.children!.push(d);
    const refs = new Set([...(d.sourceRefs ?? []), ...(d.targetRefs ?? [])]);
    const moved = topEdges.filter((e) => refs.has(e.id));
    topEdges = topEdges.filter((e) => !refs.has(e.id));
    parent.edges!.push(...moved);
  }
  return { nodes: top, edges: topEdges, boundaryEvents, errors };
}

export function nodeWidth(n: CanvasNode): number {
  return (n.measured?.width ?? n.width ?? (n.style?.width as number | undefined)) as number;
}
export function nodeHeight(n: CanvasNode): number {
  return (n.measured?.height ?? n.height ?? (n.style?.height as number | undefined)) as number;
}
