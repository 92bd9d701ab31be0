// A template's parameters for display: `paramsV1` when it has entries, else the old `params`
// converted entry by entry.
import type { LocalParameter } from '../../redux/store';
import { PARAM_TYPES } from '../Params/paramLogic';

const KNOWN = new Set<string>(PARAM_TYPES);

export function templateParams(body: Record<string, unknown> | undefined): LocalParameter[] {
  const v1 = body?.paramsV1;
  if (Array.isArray(v1) && v1.length > 0) return v1 as LocalParameter[];
  const old = body?.params;
  if (!Array.isArray(old)) return [];
  return (old as { key?: string; type?: string; value?: string }[]).map((p) => {
    const type = p.type && KNOWN.has(p.type) ? p.type : 'STRING';
    const keepValue = type === 'STRING' || type === 'DEFAULT';
    return { key: p.key ?? '', value: keepValue ? { type, value: p.value } : { type } };
  });
}

export const TEMPLATES_LIST_MIN_WIDTH = 180;

// The sidebar's width while its edge is dragged: its width at the drag start plus the distance
// dragged, never below the smallest width that keeps the search field usable.
export function draggedWidth(startWidth: number, startX: number, x: number): number {
  return Math.max(TEMPLATES_LIST_MIN_WIDTH, startWidth + x - startX);
}
