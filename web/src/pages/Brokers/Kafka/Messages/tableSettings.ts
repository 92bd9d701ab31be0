// Column widths and visibility of a message table, kept in the user's table settings by kind.
import { MIN_COLUMN_PX } from '../../../../components/common/columnWidths';
import type { TableColumnSetting, TableSettingsEntry } from '../../../../lib/api/endpoints';

export interface ColumnDefault {
  name: string;
  percent: number;
}

export const KAFKA_MESSAGE_COLUMNS: ColumnDefault[] = [
  { name: 'offset', percent: 5 },
  { name: 'partition', percent: 5 },
  { name: 'timestamp', percent: 20 },
  { name: 'key', percent: 20 },
  { name: 'content', percent: 50 },
];

export { MIN_COLUMN_PX };
export const ACTION_COLUMN_PX = 50;

export interface ColumnState {
  name: string;
  width?: number; // px; none: the default share
  visible: boolean;
}

export function columnStates(entries: TableSettingsEntry[], kind: string, defaults: ColumnDefault[]): ColumnState[] {
  const stored = entries.find((e) => e.type === kind)?.columns ?? [];
  return defaults.map((d) => {
    const s = stored.find((c) => c.name === d.name);
    const w = s?.width ? parseFloat(s.width) : NaN;
    return { name: d.name, width: Number.isFinite(w) && w > 0 ? w : undefined, visible: s?.isVisible !== false };
  });
}

// The settings list with this kind's entry replaced by the given columns.
export function withColumns(entries: TableSettingsEntry[], kind: string, columns: ColumnState[]): TableSettingsEntry[] {
  const entry: TableSettingsEntry = {
    type: kind,
    columns: columns.map((c): TableColumnSetting => ({
      name: c.name,
      isVisible: c.visible,
      ...(c.width ? { width: String(Math.round(c.width)) } : {}),
    })),
  };
  return [...entries.filter((e) => e.type !== kind), entry];
}

// "Сбросить ширину": each column its share of the table's width less 100 px.
export function defaultWidths(columns: ColumnState[], defaults: ColumnDefault[], tableWidth: number): ColumnState[] {
  const room = Math.max(0, tableWidth - 100);
  return columns.map((c) => ({
    ...c,
    width: Math.max(MIN_COLUMN_PX, ((defaults.find((d) => d.name === c.name)?.percent ?? 10) * room) / 100),
  }));
}

// A visible column's box is disabled while fewer than three columns, the action column counted,
// are visible.
export function canHide(columns: ColumnState[]): boolean {
  return columns.filter((c) => c.visible).length + 1 >= 3;
}
