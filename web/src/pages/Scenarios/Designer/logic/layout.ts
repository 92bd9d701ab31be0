// Automatic layout: columns by level, each scope (the top level, each sub-process) on its own.
import { FALLBACK_SIZE, isGateway } from './nodeTypes';
import type { CanvasEdge, CanvasNode, Graph } from './model';

export class CycleError extends Error {
  constructor() {
    super('cycle');
  }
}

const COLUMN_MIN = 280;
const MARGIN = 40;
const COLUMN_GAP = 100;
const ROW_GAP = 40;

function size(n: CanvasNode) {
  return {
    width: n.measured?.width ?? n.width ?? FALLBACK_SIZE.width,
    height: n.measured?.height ?? n.height ?? FALLBACK_SIZE.height,
  };
}

const avg = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;

function layoutScope(nodes: CanvasNode[], edges: CanvasEdge[]): Map<string, { x: number; y: number }> {
  const ids = new Set(nodes.map((n) => n.id));
  const own = edges.filter((e) => ids.has(e.source) && ids.has(e.target));
  const preds = new Map(nodes.map((n) => [n.id, [] as string[]]));
  const succs = new Map(nodes.map((n) => [n.id, [] as string[]]));
  for (const e of own) {
    preds.get(e.target)!.push(e.source);
    succs.get(e.source)!.push(e.target);
  }
  // Levels in topological order.
  const indegree = new Map(nodes.map((n) => [n.id, preds.get(n.id)!.length]));
  const level = new Map<string, number>();
  const queue = nodes.filter((n) => indegree.get(n.id) === 0).map((n) => n.id);
  for (const id of queue) level.set(id, 0);
  let done = 0;
  while (done < queue.length) {
    const id = queue[done++];
    for (const s of succs.get(id)!) {
      level.set(s, Math.max(level.get(s) ?? 0, level.get(id)! + 1));
      indegree.set(s, indegree.get(s)! - 1);
      if (indegree.get(s) === 0) queue.push(s);
    }
  }
  if (queue.length < nodes.length) throw new CycleError();

  const byId = new Map(nodes.map((n) => [n.id, n]));
  const columns: string[][] = [];
  for (const id of queue) (columns[level.get(id)!] ??= []).push(id);

  const placed = new Map<string, { x: number; y: number }>();
  let x = MARGIN;
  for (const column of columns) {
    if (!column) continue;
    const width = Math.max(COLUMN_MIN, ...column.map((id) => size(byId.get(id)!).width));
    const key = (id: string) => {
      const n = byId.get(id)!;
      const p = preds.get(id)!;
      let v = p.length > 0 ? avg(p.map((q) => byId.get(q)!.position.y)) : n.position.y;
      const s = succs.get(id)!;
      if (isGateway(n.data.type) && s.length > 0) v = (v + avg(s.map((q) => byId.get(q)!.position.y))) / 2;
      return v;
    };
    const ordered = [...column].sort((a, b) => key(a) - key(b) || byId.get(a)!.position.y - byId.get(b)!.position.y);
    let bottom = MARGIN;
    for (const id of ordered) {
      const n = byId.get(id)!;
      const h = size(n).height;
      const p = preds.get(id)!.filter((q) => placed.has(q));
      const centre =
        p.length > 0 ? avg(p.map((q) => placed.get(q)!.y + size(byId.get(q)!).height / 2)) : n.position.y + h / 2;
      const y = Math.max(bottom, centre - h / 2);
      placed.set(id, { x, y });
      bottom = y + h + ROW_GAP;
    }
    x += width + COLUMN_GAP;
  }
  return placed;
}

// The graph laid out; throws CycleError (and moves nothing) when a scope holds a cycle.
export function autoLayout(graph: Graph): Graph {
  const scopes = new Map<string | undefined, CanvasNode[]>();
  for (const n of graph.nodes) {
    const list = scopes.get(n.parentId) ?? [];
    list.push(n);
    scopes.set(n.parentId, list);
  }
  const places = new Map<string, { x: number; y: number }>();
  // The top level first, then each sub-process's children.
  for (const key of [undefined, ...[...scopes.keys()].filter((k) => k !== undefined)]) {
    const list = scopes.get(key);
    if (list) for (const [id, p] of layoutScope(list, graph.edges)) places.set(id, p);
  }
  return { ...graph, nodes: graph.nodes.map((n) => (places.has(n.id) ? { ...n, position: places.get(n.id)! } : n)) };
}
