// Sub-processes: what lies under a drop, moving nodes in and out, grouping and ungrouping, and the
// smallest size a frame may take.
import { newGroupId } from './ids';
import { FALLBACK_SIZE, GATEWAY_SIZE, isGateway, isSubProcess, SUB_PROCESS_MIN, TASK_WIDTH } from './nodeTypes';
import type { CanvasEdge, CanvasNode, Graph, NodeData, XY } from './model';

export function sizeOf(n: CanvasNode): { width: number; height: number } {
  const width = n.measured?.width ?? n.width ?? (n.style?.width as number | undefined);
  const height = n.measured?.height ?? n.height ?? (n.style?.height as number | undefined);
  if (width !== undefined && height !== undefined) return { width, height };
  if (isGateway(n.data.type)) return { width: GATEWAY_SIZE, height: GATEWAY_SIZE };
  if (!isSubProcess(n.data.type)) return { width: width ?? TASK_WIDTH, height: height ?? FALLBACK_SIZE.height };
  return { width: width ?? FALLBACK_SIZE.width, height: height ?? FALLBACK_SIZE.height };
}

export function absolutePosition(nodes: CanvasNode[], n: CanvasNode): XY {
  const parent = n.parentId ? nodes.find((p) => p.id === n.parentId) : undefined;
  if (!parent) return n.position;
  const p = absolutePosition(nodes, parent);
  return { x: p.x + n.position.x, y: p.y + n.position.y };
}

const intersects = (a: XY & { width: number; height: number }, b: XY & { width: number; height: number }) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The sub-process that a 20 by 20 square at the point touches, if any.
export function subProcessAt(nodes: CanvasNode[], point: XY, except?: string): CanvasNode | undefined {
  const square = { x: point.x - 10, y: point.y - 10, width: 20, height: 20 };
  return nodes.find(
    (n) =>
      isSubProcess(n.data.type) &&
      n.id !== except &&
      intersects(square, { ...absolutePosition(nodes, n), ...sizeOf(n) }),
  );
}

// A position relative to the parent, kept inside its frame.
export function clampInto(
  parent: CanvasNode,
  nodes: CanvasNode[],
  abs: XY,
  size: { width: number; height: number },
): XY {
  const origin = absolutePosition(nodes, parent);
  const frame = sizeOf(parent);
  const clamp = (v: number, max: number) => Math.max(0, Math.min(v, Math.max(0, max)));
  return {
    x: clamp(abs.x - origin.x, frame.width - size.width),
    y: clamp(abs.y - origin.y, frame.height - size.height),
  };
}

// Nodes with the sub-processes first, so that they lie beneath their children.
export function orderNodes(nodes: CanvasNode[]): CanvasNode[] {
  return [...nodes.filter((n) => isSubProcess(n.data.type)), ...nodes.filter((n) => !isSubProcess(n.data.type))];
}

const insideOf = (nodes: CanvasNode[], parent: string | undefined) =>
  new Set(nodes.filter((n) => n.parentId === parent).map((n) => n.id));

// Edges that do not cross a sub-process border.
export function dropCrossing(nodes: CanvasNode[], edges: CanvasEdge[]): CanvasEdge[] {
  const parent = new Map(nodes.map((n) => [n.id, n.parentId]));
  return edges.filter((e) => parent.get(e.source) === parent.get(e.target));
}

// Moves a top-level (or another frame's) node into the sub-process, at a relative clamped place.
export function moveInto(graph: Graph, nodeId: string, parentId: string): Graph {
  const node = graph.nodes.find((n) => n.id === nodeId);
  const parent = graph.nodes.find((n) => n.id === parentId);
  if (!node || !parent || node.parentId === parentId || isSubProcess(node.data.type)) return graph;
  const abs = absolutePosition(graph.nodes, node);
  const position = clampInto(parent, graph.nodes, abs, sizeOf(node));
  const nodes = orderNodes(
    graph.nodes.map((n) => (n.id === nodeId ? { ...n, parentId, extent: 'parent' as const, position } : n)),
  );
  return { nodes, edges: dropCrossing(nodes, graph.edges) };
}

// Takes a node out of its sub-process to its absolute place.
export function moveOut(graph: Graph, nodeId: string): Graph {
  const node = graph.nodes.find((n) => n.id === nodeId);
  if (!node?.parentId) return graph;
  const position = absolutePosition(graph.nodes, node);
  const nodes = graph.nodes.map((n) => {
    if (n.id !== nodeId) return n;
    const { parentId: _p, extent: _e, ...rest } = n;
    return { ...rest, position };
  });
  return { nodes, edges: dropCrossing(nodes, graph.edges) };
}

// Wraps top-level nodes into a new sub-process framed by their bounds grown by 25 px.
export function group(graph: Graph, ids: string[], data: NodeData): Graph {
  const chosen = graph.nodes.filter((n) => ids.includes(n.id) && !n.parentId && !isSubProcess(n.data.type));
  if (chosen.length < 2) return graph;
  const boxes = chosen.map((n) => ({ ...n.position, ...sizeOf(n) }));
  const x = Math.min(...boxes.map((b) => b.x)) - 25;
  const y = Math.min(...boxes.map((b) => b.y)) - 25;
  const width = Math.max(...boxes.map((b) => b.x + b.width)) + 25 - x;
  const height = Math.max(...boxes.map((b) => b.y + b.height)) + 25 - y;
  const id = newGroupId();
  const frame: CanvasNode = {
    id,
    type: 'SUB_PROCESS',
    position: { x, y },
    width,
    height,
    style: { width, height },
    data,
  };
  const chosenIds = new Set(chosen.map((n) => n.id));
  const nodes = orderNodes([
    frame,
    ...graph.nodes.map((n) =>
      chosenIds.has(n.id)
        ? {
            ...n,
            parentId: id,
            extent: 'parent' as const,
            selected: false,
            position: { x: n.position.x - x, y: n.position.y - y },
          }
        : { ...n, selected: false },
    ),
  ]);
  return { nodes, edges: dropCrossing(nodes, graph.edges) };
}

// Moves a sub-process's children out to their absolute places and removes the frame.
export function ungroup(graph: Graph, frameId: string): Graph {
  const frame = graph.nodes.find((n) => n.id === frameId);
  if (!frame) return graph;
  const origin = absolutePosition(graph.nodes, frame);
  const nodes = graph.nodes
    .filter((n) => n.id !== frameId)
    .map((n) => {
      if (n.parentId !== frameId) return n;
      const { parentId: _p, extent: _e, ...rest } = n;
      return { ...rest, position: { x: origin.x + n.position.x, y: origin.y + n.position.y } };
    });
  return { nodes, edges: graph.edges.filter((e) => e.source !== frameId && e.target !== frameId) };
}

// The smallest size a frame may be resized to: its children's bounds, at least 300 by 150.
export function minFrameSize(nodes: CanvasNode[], frameId: string): { width: number; height: number } {
  let width = SUB_PROCESS_MIN.width;
  let height = SUB_PROCESS_MIN.height;
  for (const n of nodes) {
    if (n.parentId !== frameId) continue;
    const s = sizeOf(n);
    width = Math.max(width, n.position.x + s.width);
    height = Math.max(height, n.position.y + s.height);
  }
  return { width, height };
}

export const childrenOf = (nodes: CanvasNode[], frameId: string) => insideOf(nodes, frameId);
