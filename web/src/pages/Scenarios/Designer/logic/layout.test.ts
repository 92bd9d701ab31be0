import { describe, expect, it } from 'vitest';
import { autoLayout, CycleError } from './layout';
import type { CanvasNode, Graph, NodeType } from './model';

const n = (id: string, y = 0, type: NodeType = 'SCRIPT', parentId?: string): CanvasNode => ({
  id,
  type,
  position: { x: 999, y },
  width: 290,
  height: 100,
  data: { type },
  ...(parentId ? { parentId } : {}),
});
const e = (source: string, target: string) => ({ id: `${source}_${target}`, source, target });
const at = (g: Graph) => Object.fromEntries(g.nodes.map((x) => [x.id, [x.position.x, x.position.y]]));

describe('automatic layout', () => {
  it('puts the roots of two disconnected chains into the first column, ordered by their place', () => {
    const g = { nodes: [n('b1', 100), n('a1', 10), n('a2'), n('b2')], edges: [e('a1', 'a2'), e('b1', 'b2')] };
    expect(at(autoLayout(g))).toEqual({
      // a1 stays on its own centre (never above 40), b1 goes below it (100 + 40 apart).
      a1: [40, 40],
      b1: [40, 180],
      // A column is 290 wide here, plus 100 apart; each follows its predecessor's centre.
      a2: [430, 40],
      b2: [430, 180],
    });
  });

  it('centres a join between its predecessors and lays each sub-process out on its own', () => {
    const g = {
      nodes: [
        n('s', 1000, 'SUB_PROCESS'),
        n('a', 0),
        n('b', 300),
        n('j'),
        n('x', 0, 'SCRIPT', 's'),
        n('y', 0, 'SCRIPT', 's'),
      ],
      edges: [e('a', 'j'), e('b', 'j'), e('x', 'y')],
    };
    const out = at(autoLayout(g));
    // a at 40, b on its own place 300: the join's centre is the average of theirs.
    expect(out.j[1]).toBe((40 + 50 + 300 + 50) / 2 - 50);
    expect(out.x).toEqual([40, 40]);
    expect(out.y).toEqual([430, 40]);
  });

  it('stops at a cycle and moves nothing', () => {
    const g = { nodes: [n('a'), n('b')], edges: [e('a', 'b'), e('b', 'a')] };
    expect(() => autoLayout(g)).toThrow(CycleError);
    expect(g.nodes[0].position).toEqual({ x: 999, y: 0 });
  });
});
