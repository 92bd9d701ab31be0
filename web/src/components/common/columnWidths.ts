// Column widths of a resizable table, kept in the user's table settings by the table's kind.
import type { TableSettingsEntry } from '../../lib/api/endpoints';

export const MIN_COLUMN_PX = 150;

// The stored widths of a kind's columns, in pixels.
export function storedWidths(entries: TableSettingsEntry[], kind: string): Record<string, number> {
  const out: Record<string, number> = {};
  for (const c of entries.find((e) => e.type === kind)?.columns ?? []) {
    const w = c.width ? parseFloat(c.width) : NaN;
    if (Number.isFinite(w) && w > 0) out[c.name] = w;
  }
  return out;
}

// The settings list with the kind's entry holding the given widths for the named columns; the
// visibility stored for each column is kept.
export function withWidths(
  entries: TableSettingsEntry[],
  kind: string,
  names: string[],
  widths: Record<string, number>,
): TableSettingsEntry[] {
  const old = entries.find((e) => e.type === kind)?.columns ?? [];
  const columns = names.map((name) => {
    const prev = old.find((c) => c.name === name);
    const w = widths[name];
    return {
      name,
      isVisible: prev?.isVisible !== false,
      ...(w ? { width: String(Math.round(w)) } : prev?.width ? { width: prev.width } : {}),
    };
  });
  return [...entries.filter((e) => e.type !== kind), { type: kind, columns }];
}
