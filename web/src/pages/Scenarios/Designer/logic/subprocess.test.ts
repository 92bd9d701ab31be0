import { describe, expect, it } from 'vitest';
import type { CanvasNode, Graph } from './model';
import { group, minFrameSize, moveInto, moveOut, subProcessAt, ungroup } from './subprocess';

const frame = (id: string, x: number, y: number): CanvasNode => ({
  id,
  type: 'SUB_PROCESS',
  position: { x, y },
  width: 600,
  height: 450,
  data: { type: 'SUB_PROCESS' },
});
const task = (id: string, x: number, y: number, parentId?: string): CanvasNode => ({
  id,
  type: 'SCRIPT',
  position: { x, y },
  width: 290,
  height: 100,
  data: { type: 'SCRIPT' },
  ...(parentId ? { parentId, extent: 'parent' as const } : {}),
});
const e = (source: string, target: string) => ({ id: `${source}_${target}`, source, target, sourceHandle: 'DEFAULT' });

describe('sub-processes', () => {
  it('finds the frame under a drop point by a 20 px square', () => {
    const nodes = [frame('s', 100, 100), task('t', 0, 0)];
    expect(subProcessAt(nodes, { x: 95, y: 95 })?.id).toBe('s');
    expect(subProcessAt(nodes, { x: 85, y: 300 })).toBeUndefined();
    expect(subProcessAt(nodes, { x: 300, y: 300 }, 's')).toBeUndefined();
  });

  it('moves a node in at a clamped relative place and drops its connections across the border', () => {
    const g: Graph = {
      nodes: [frame('s', 100, 100), task('a', 650, 900), task('b', 0, 0), task('c', 200, 200, 's')],
      edges: [e('a', 'b'), e('c', 'a')],
    };
    const out = moveInto(g, 'a', 's');
    const a = out.nodes.find((n) => n.id === 'a')!;
    expect([a.parentId, a.extent, a.position]).toEqual(['s', 'parent', { x: 310, y: 350 }]);
    expect(out.edges.map((x) => x.id)).toEqual(['c_a']);
    expect(out.nodes[0].id).toBe('s');
    // Out again: its absolute place, and the connection inside is gone.
    const back = moveOut(out, 'a');
    const b = back.nodes.find((n) => n.id === 'a')!;
    expect([b.parentId, b.position]).toEqual([undefined, { x: 410, y: 450 }]);
    expect(back.edges).toEqual([]);
  });

  it('groups top-level nodes into a frame grown by 25 px and ungroups them back', () => {
    const g: Graph = {
      nodes: [task('a', 100, 100), task('b', 500, 300), task('c', 0, 800)],
      edges: [e('a', 'b'), e('b', 'c')],
    };
    const out = group(g, ['a', 'b'], { type: 'SUB_PROCESS', name: 'Подпроцесс' });
    const f = out.nodes[0];
    expect(f.id).toMatch(/^SUB_PROCESS_\d{1,4}$/);
    expect([f.position, f.width, f.height]).toEqual([{ x: 75, y: 75 }, 740, 350]);
    expect(out.nodes.filter((n) => n.parentId === f.id).map((n) => [n.id, n.position])).toEqual([
      ['a', { x: 25, y: 25 }],
      ['b', { x: 425, y: 225 }],
    ]);
    expect(out.edges.map((x) => x.id)).toEqual(['a_b']);
    const back = ungroup(out, f.id);
    expect(back.nodes.map((n) => [n.id, n.parentId, n.position])).toEqual([
      ['a', undefined, { x: 100, y: 100 }],
      ['b', undefined, { x: 500, y: 300 }],
      ['c', undefined, { x: 0, y: 800 }],
    ]);
  });

  it('keeps a frame at least 300 by 150 and around its children', () => {
    expect(minFrameSize([frame('s', 0, 0)], 's')).toEqual({ width: 300, height: 150 });
    expect(minFrameSize([frame('s', 0, 0), task('a', 200, 100, 's')], 's')).toEqual({ width: 490, height: 200 });
  });
});
