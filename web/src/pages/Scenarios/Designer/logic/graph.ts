// Connections and node edits on the canvas graph: the connection rules, deletion with rejoin and
// the gateway kind switch. Every function returns new lists and leaves its input alone.
import type { CanvasEdge, CanvasNode, EdgeKind, GatewayType, Graph } from './model';

export interface ConnectionRequest {
  source: string | null;
  target: string | null;
  sourceHandle?: string | null;
}

// Why a connection is refused, or null when it may be made.
export type Refusal = 'self' | 'border' | 'cycle' | null;

// True when `to` can be reached from `from` by following connections.
export function reaches(edges: CanvasEdge[], from: string, to: string): boolean {
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length > 0) {
    const at = stack.pop()!;
    if (at === to) return true;
    if (seen.has(at)) continue;
    seen.add(at);
    for (const e of edges) if (e.source === at) stack.push(e.target);
  }
  return false;
}

export function refusal(graph: Graph, c: ConnectionRequest): Refusal {
  if (!c.source || !c.target) return 'self';
  if (c.source === c.target) return 'self';
  const parent = (id: string) => graph.nodes.find((n) => n.id === id)?.parentId;
  if (parent(c.source) !== parent(c.target)) return 'border';
  if (reaches(graph.edges, c.target, c.source)) return 'cycle';
  return null;
}

export function makeEdge(
  edges: CanvasEdge[],
  source: string,
  target: string,
  kind: EdgeKind,
  data: CanvasEdge['data'] = {},
): CanvasEdge {
  let id = `${source}_${target}`;
  // The same ends joined through another handle keep distinct ids.
  if (edges.some((e) => e.id === id)) id = `${id}_${kind}`;
  return { id, source, target, type: kind, sourceHandle: kind, animated: true, data };
}

const sameConnection = (e: CanvasEdge, source: string, target: string, kind: string) =>
  e.source === source && e.target === target && (e.sourceHandle ?? 'DEFAULT') === kind;

// The graph with the requested connection added, or unchanged when it is refused or already there.
export function connect(graph: Graph, c: ConnectionRequest): Graph {
  if (refusal(graph, c) !== null) return graph;
  const kind = (c.sourceHandle || 'DEFAULT') as EdgeKind;
  if (graph.edges.some((e) => sameConnection(e, c.source!, c.target!, kind))) return graph;
  return { ...graph, edges: [...graph.edges, makeEdge(graph.edges, c.source!, c.target!, kind)] };
}

// Removes the nodes (and the children of removed sub-processes) with their connections; each
// predecessor of a removed node is joined to each of its successors by a DEFAULT connection.
export function deleteNodes(graph: Graph, ids: string[]): Graph {
  const removed = new Set(ids);
  for (const n of graph.nodes) if (n.parentId && removed.has(n.parentId)) removed.add(n.id);
  let edges = graph.edges;
  for (const id of ids) {
    const preds = edges.filter((e) => e.target === id).map((e) => e.source);
    const succs = edges.filter((e) => e.source === id).map((e) => e.target);
    edges = edges.filter((e) => e.source !== id && e.target !== id);
    for (const p of preds) {
      for (const s of succs) {
        if (removed.has(p) || removed.has(s) || p === s) continue;
        if (edges.some((e) => sameConnection(e, p, s, 'DEFAULT'))) continue;
        edges = [...edges, makeEdge(edges, p, s, 'DEFAULT')];
      }
    }
  }
  edges = edges.filter((e) => !removed.has(e.source) && !removed.has(e.target));
  return { nodes: graph.nodes.filter((n) => !removed.has(n.id)), edges };
}

// Turns a gateway into another kind: renamed, its outgoing connections re-typed (DEFAULT without
// conditions for a parallel gateway, GATEWAY otherwise).
export function switchGateway(graph: Graph, id: string, kind: GatewayType, name: string): Graph {
  const to: EdgeKind = kind === 'PARALLEL_GATEWAY' ? 'DEFAULT' : 'GATEWAY';
  return {
    nodes: graph.nodes.map((n) => (n.id === id ? { ...n, type: kind, data: { ...n.data, type: kind, name } } : n)),
    edges: graph.edges.map((e) => {
      if (e.source !== id) return e;
      const data = { ...e.data };
      if (to === 'DEFAULT') delete data.conditionExpression;
      return { ...e, type: to, sourceHandle: to, data };
    }),
  };
}

// Removes a node's connections that start at the given handle (its timeout or error connection).
export function dropHandleEdges(edges: CanvasEdge[], nodeId: string, kind: EdgeKind): CanvasEdge[] {
  return edges.filter((e) => !(e.source === nodeId && (e.sourceHandle ?? 'DEFAULT') === kind));
}
