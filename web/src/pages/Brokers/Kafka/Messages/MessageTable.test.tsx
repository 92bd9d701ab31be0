// The message table's rows are rendered when what they show changes, not again for a render of the
// screen around them or for settings that arrive with the same columns; a drag on a column's edge
// leaves it no narrower than its least width and no wider than the drag made it.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../../../../lib/i18n';
import { MessageTable, type MessageColumn } from './MessageTable';
import { KAFKA_MESSAGE_COLUMNS } from './tableSettings';

type Settings = { tableSettings: unknown[]; updateSettings: () => Promise<void> };
const settings: { current: Settings; listeners: Set<() => void> } = {
  current: { tableSettings: [], updateSettings: async () => undefined },
  listeners: new Set(),
};
vi.mock('../../../../contexts/settings', async (original) => {
  const { useSyncExternalStore } = await import('react');
  return {
    ...(await original<object>()),
    useSettings: () =>
      useSyncExternalStore(
        (l) => {
          settings.listeners.add(l);
          return () => settings.listeners.delete(l);
        },
        () => settings.current,
      ),
  };
});
const arrive = (tableSettings: unknown[]) =>
  act(() => {
    settings.current = { ...settings.current, tableSettings };
    for (const l of settings.listeners) l();
  });

interface Row {
  id: string;
  body: string;
}
const ROWS: Row[] = [
  { id: '1', body: 'first body' },
  { id: '2', body: 'second body' },
];
const keyOf = (r: Row) => r.id;
const details = (r: Row) => <p>details of {r.id}</p>;
const actions = (r: Row) => <button type="button">act {r.id}</button>;

// The table as a screen holds it: its columns, rows and callbacks kept from render to render, the
// screen itself rendered again by a counter of its own.
function Screen({ text }: { text: (r: Row) => unknown }) {
  const [renders, setRenders] = useState(0);
  const [columns] = useState<MessageColumn<Row>[]>(() => [
    { name: 'offset', title: 'Offset', minWidth: 90, text: (r) => r.id },
    { name: 'content', title: 'Value', minWidth: 400, text },
  ]);
  return (
    <>
      <button type="button" onClick={() => setRenders(renders + 1)}>
        again {renders}
      </button>
      <MessageTable<Row>
        kind="KAFKA_MESSAGE_TABLE"
        defaults={KAFKA_MESSAGE_COLUMNS}
        columns={columns}
        rows={ROWS}
        rowKey={keyOf}
        loading={false}
        emptyText="none"
        details={details}
        actions={actions}
      />
    </>
  );
}

describe('the message table rows', () => {
  beforeEach(() => {
    settings.current = { tableSettings: [], updateSettings: async () => undefined };
  });
  afterEach(cleanup);

  it.each([
    ['the screen around it renders again', () => fireEvent.click(screen.getByText(/^again/))],
    ['the settings arrive without columns of this table', () => arrive([{ tableName: 'OTHER', columns: [] }])],
    ['the settings arrive with the same columns', () => arrive([])],
  ])('are not rendered again when %s', (_, change) => {
    const text = vi.fn((r: Row) => r.body);
    render(<Screen text={text} />);
    expect(screen.getByText('second body')).toBeTruthy();
    const first = text.mock.calls.length;
    expect(first).toBeGreaterThan(0);
    change();
    expect(text).toHaveBeenCalledTimes(first);
    expect(screen.getByText('first body')).toBeTruthy();
  });

  it('show a row details when the row is clicked, and hide them on the next click', () => {
    render(<Screen text={(r) => r.body} />);
    const shown = () => {
      const row = screen.queryByText('details of 1')?.closest('tr');
      return !!row && row.style.display !== 'none';
    };
    expect(shown()).toBe(false);
    fireEvent.click(screen.getByText('first body'));
    expect(shown()).toBe(true);
    fireEvent.click(screen.getByText('first body'));
    expect(shown()).toBe(false);
    fireEvent.click(screen.getByText('first body'));
    expect(shown()).toBe(true);
  });
});

describe('a drag on a column edge', () => {
  beforeEach(() => {
    settings.current = { tableSettings: [], updateSettings: async () => undefined };
  });
  afterEach(cleanup);

  // The offset column shows at its least width of 90 px (its share of a 1200 px table is 55 px).
  it.each([
    ['narrowing it keeps it at its least width', -5, 90],
    ['widening it adds what the drag moved', 10, 100],
  ])('on the narrow offset column: %s', (_, dx, width) => {
    const { container } = render(<Screen text={(r) => r.body} />);
    const head = screen.getByText('Offset').closest('th')!;
    const handle = head.querySelector('.vorn-col-resize')!;
    fireEvent.mouseDown(handle, { clientX: 300 });
    fireEvent.mouseMove(window, { clientX: 300 + dx });
    fireEvent.mouseUp(window, { clientX: 300 + dx });
    const index = [...head.parentElement!.children].indexOf(head);
    const col = container.querySelectorAll('colgroup col')[index] as HTMLElement;
    expect(col.style.width).toBe(`${width}px`);
  });
});
