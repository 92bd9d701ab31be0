import { describe, expect, it } from 'vitest';
import { connect, deleteNodes, refusal, switchGateway } from './graph';
import type { CanvasEdge, CanvasNode, Graph, NodeType } from './model';

const node = (id: string, type: NodeType = 'SCRIPT', parentId?: string): CanvasNode => ({
  id,
  type,
  position: { x: 0, y: 0 },
  data: { type },
  ...(parentId ? { parentId, extent: 'parent' as const } : {}),
});
const edge = (source: string, target: string, kind = 'DEFAULT', data = {}): CanvasEdge => ({
  id: `${source}_${target}`,
  source,
  target,
  type: kind,
  sourceHandle: kind,
  data,
});
const pairs = (g: Graph) => g.edges.map((e) => `${e.source}>${e.target}:${e.sourceHandle}`).sort();

describe('connection rules', () => {
  // a -> b -> c at the top; s1 holds x, y; s2 holds z.
  const g: Graph = {
    nodes: [
      node('s1', 'SUB_PROCESS'),
      node('s2', 'SUB_PROCESS'),
      node('a'),
      node('b'),
      node('c'),
      node('x', 'SCRIPT', 's1'),
      node('y', 'SCRIPT', 's1'),
      node('z', 'SCRIPT', 's2'),
    ],
    edges: [edge('a', 'b'), edge('b', 'c')],
  };
  it.each([
    ['a', 'a', 'self'],
    ['a', 'x', 'border'],
    ['x', 'a', 'border'],
    ['x', 'z', 'border'],
    ['c', 'a', 'cycle'],
    ['b', 'a', 'cycle'],
    ['a', 'c', null],
    ['x', 'y', null],
    ['s1', 'a', null],
  ])('%s to %s: %s', (source, target, why) => {
    expect(refusal(g, { source, target })).toBe(why);
  });

  it('adds a connection of the handle kind once, with the id of its ends', () => {
    const once = connect(g, { source: 'a', target: 'c', sourceHandle: 'ERROR_BOUNDARY_EVENT' });
    expect(once.edges.at(-1)).toMatchObject({
      id: 'a_c',
      type: 'ERROR_BOUNDARY_EVENT',
      sourceHandle: 'ERROR_BOUNDARY_EVENT',
    });
    expect(connect(once, { source: 'a', target: 'c', sourceHandle: 'ERROR_BOUNDARY_EVENT' })).toBe(once);
    const other = connect(once, { source: 'a', target: 'c', sourceHandle: null });
    expect(other.edges.at(-1)).toMatchObject({ source: 'a', target: 'c', sourceHandle: 'DEFAULT' });
    expect(new Set(other.edges.map((e) => e.id)).size).toBe(other.edges.length);
    expect(connect(g, { source: 'c', target: 'a' })).toBe(g);
  });
});

describe('deleting with rejoin', () => {
  it('joins the ends of a chain of three', () => {
    const g = { nodes: [node('a'), node('b'), node('c')], edges: [edge('a', 'b', 'TIMER_EVENT'), edge('b', 'c')] };
    const out = deleteNodes(g, ['b']);
    expect(out.nodes.map((n) => n.id)).toEqual(['a', 'c']);
    expect(out.edges).toEqual([expect.objectContaining({ id: 'a_c', source: 'a', target: 'c', type: 'DEFAULT' })]);
  });

  it('joins two predecessors to two successors, keeping a join that exists', () => {
    const g = {
      nodes: ['p1', 'p2', 'm', 's1', 's2'].map((id) => node(id)),
      edges: [edge('p1', 'm'), edge('p2', 'm'), edge('m', 's1'), edge('m', 's2'), edge('p1', 's1')],
    };
    expect(pairs(deleteNodes(g, ['m']))).toEqual(['p1>s1:DEFAULT', 'p1>s2:DEFAULT', 'p2>s1:DEFAULT', 'p2>s2:DEFAULT']);
  });

  it('takes a sub-process with its children and their connections', () => {
    const g = {
      nodes: [node('s', 'SUB_PROCESS'), node('x', 'SCRIPT', 's'), node('y', 'SCRIPT', 's'), node('a')],
      edges: [edge('x', 'y'), edge('a', 's')],
    };
    const out = deleteNodes(g, ['s']);
    expect(out).toEqual({ nodes: [g.nodes[3]], edges: [] });
  });
});

describe('gateway kinds', () => {
  it('parallel drops conditions and makes DEFAULT connections; back again they are GATEWAY without conditions', () => {
    const g = {
      nodes: [node('g', 'EXCLUSIVE_GATEWAY'), node('a'), node('b')],
      edges: [edge('g', 'a', 'GATEWAY', { conditionExpression: '${x}', script: 's' }), edge('b', 'g')],
    };
    const par = switchGateway(g, 'g', 'PARALLEL_GATEWAY', 'Параллельный шлюз');
    expect(par.nodes[0]).toMatchObject({
      type: 'PARALLEL_GATEWAY',
      data: { type: 'PARALLEL_GATEWAY', name: 'Параллельный шлюз' },
    });
    expect(par.edges[0]).toMatchObject({ type: 'DEFAULT', sourceHandle: 'DEFAULT', data: { script: 's' } });
    expect(par.edges[0].data).not.toHaveProperty('conditionExpression');
    expect(par.edges[1]).toBe(g.edges[1]);
    const back = switchGateway(par, 'g', 'INCLUSIVE_GATEWAY', 'Неисключающий шлюз');
    expect(back.edges[0]).toMatchObject({ type: 'GATEWAY', sourceHandle: 'GATEWAY' });
    expect(back.edges[0].data).not.toHaveProperty('conditionExpression');
    const kept = switchGateway(g, 'g', 'INCLUSIVE_GATEWAY', 'Неисключающий шлюз');
    expect(kept.edges[0].data).toMatchObject({ conditionExpression: '${x}' });
  });
});
