// The sub-scenario's variable maps as rows (first column the key, second the value) and back.
import type { InlineRow } from '../common/InlineRows';

export function rowsOf(map: unknown): InlineRow[] {
  if (!map || typeof map !== 'object' || Array.isArray(map)) return [];
  return Object.entries(map as Record<string, unknown>).map(([from, to]) => ({
    from,
    to: to === null || to === undefined ? '' : String(to),
  }));
}

// Rows with a blank key are dropped; a missing value becomes empty text.
export function mapOf(rows: InlineRow[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const row of rows) {
    const key = (row.from ?? '').trim();
    if (key === '') continue;
    out[key] = (row.to ?? '').trim();
  }
  return out;
}
