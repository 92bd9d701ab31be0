// Column resizing of tables by dragging the edge of a column header: the header cell with its
// handle, the drag hook that hands the widths on 500 ms after the last drag, and the widths of a
// table kept in the user's table settings.
import { useEffect, useMemo, useRef, useState, type ThHTMLAttributes } from 'react';
import { useSettings } from '../../contexts/settings';
import { MIN_COLUMN_PX, storedWidths, withWidths } from './columnWidths';
import './resizableColumns.css';

export { MIN_COLUMN_PX } from './columnWidths';

export type ResizeHandlers = { onResize: (dx: number) => void; onResizeEnd: () => void };

export function ResizableTitle(props: ThHTMLAttributes<HTMLTableCellElement> & Partial<ResizeHandlers>) {
  const { onResize, onResizeEnd, children, ...rest } = props;
  if (!onResize) return <th {...rest}>{children}</th>;
  const start = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    let last = e.clientX;
    const move = (ev: MouseEvent) => {
      onResize(ev.clientX - last);
      last = ev.clientX;
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      onResizeEnd?.();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return (
    <th {...rest} style={{ ...rest.style, position: 'relative' }}>
      {children}
      <span className="vorn-col-resize" onMouseDown={start} onClick={(e) => e.stopPropagation()} />
    </th>
  );
}

// Dragging: `resize` gives the state after a column moved by dx; `store` receives the latest state
// 500 ms after the last drag ended.
export function useColumnDrag<S>(
  state: S,
  setState: (s: S) => void,
  resize: (s: S, name: string, dx: number) => S,
  store: (s: S) => void,
) {
  const latest = useRef(state);
  latest.current = state;
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return (name: string): ResizeHandlers => ({
    onResize: (dx) => {
      const next = resize(latest.current, name, dx);
      latest.current = next;
      setState(next);
    },
    onResizeEnd: () => {
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => store(latest.current), 500);
    },
  });
}

// The widths of a table's columns under its kind in the user's table settings: a stored width,
// else the column's own, else 150 px; a drag never makes a column narrower than 150 px or than the
// column's own least width.
export function useStoredColumnWidths(
  kind: string,
  columns: { id: string; width?: number | string; minWidth?: number }[],
) {
  const { tableSettings, updateSettings } = useSettings();
  const stored = useMemo(() => storedWidths(tableSettings, kind), [tableSettings, kind]);
  const [widths, setWidths] = useState(stored);
  useEffect(() => setWidths(stored), [stored]);
  const names = columns.map((c) => c.id);
  const least = (id: string) => Math.max(MIN_COLUMN_PX, columns.find((c) => c.id === id)?.minWidth ?? 0);
  const widthOf = (id: string, from: Record<string, number> = widths) => {
    const own = columns.find((c) => c.id === id)?.width;
    return Math.max(least(id), from[id] ?? (typeof own === 'number' ? own : MIN_COLUMN_PX));
  };
  const drag = useColumnDrag(
    widths,
    setWidths,
    (s, name, dx) => ({ ...s, [name]: Math.max(least(name), widthOf(name, s) + dx) }),
    (s) => void updateSettings({ tableSettings: withWidths(tableSettings, kind, names, s) }),
  );
  return { widthOf: (id: string) => widthOf(id), headerCell: drag };
}
