// The row entry "delete" of the queue brokers' lists and its dialog: the row's name asked about, the
// "contains items" box for a row that still holds items, and what the confirmation hands over; the
// entry whose confirmation deletes, with its toast. The interface speaks Russian here.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../lib/i18n';
import { toast } from '../../lib/toast';
import { useRowDelete, useRowDeleteWrite } from './QueueParts';

const TEXTS: Record<string, string> = {
  delete: 'Удалить очередь',
  deleteQuestion: 'Удалить очередь',
  deleteWarning: 'Удалить вместе с сообщениями',
};

function List({ row, onConfirm }: { row: Record<string, unknown>; onConfirm: (n: string, w: boolean) => void }) {
  const removal = useRowDelete(
    (k) => TEXTS[k],
    (r) => Number(r.messageCount ?? 0) > 0,
    onConfirm,
  );
  const action = removal.action(row);
  return (
    <>
      <button type="button" onClick={action.onClick} data-danger={String(action.danger)}>
        {action.label}
      </button>
      {removal.dialog}
    </>
  );
}

const rows = [
  { name: 'a row that holds items', row: { name: 'orders', messageCount: 3 }, box: true, withItems: true },
  { name: 'an empty row', row: { name: 'orders', messageCount: 0 }, box: false, withItems: false },
];

describe.each(rows)('deleting $name', (c) => {
  it('asks about the row and hands over its name and whether its items go too', async () => {
    const onConfirm = vi.fn();
    render(<List row={c.row} onConfirm={onConfirm} />);
    const entry = screen.getByRole('button', { name: 'Удалить очередь' });
    expect(entry.dataset.danger).toBe('true');
    fireEvent.click(entry);
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('orders');
    expect(screen.queryByRole('checkbox', { name: 'Удалить вместе с сообщениями' }) !== null).toBe(c.box);
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    expect(onConfirm).toHaveBeenCalledWith('orders', c.withItems);
  });
});

it('keeps a row that holds items while its box is cleared', async () => {
  const onConfirm = vi.fn();
  render(<List row={{ name: 'orders', messageCount: 3 }} onConfirm={onConfirm} />);
  fireEvent.click(screen.getByRole('button', { name: 'Удалить очередь' }));
  fireEvent.click(await screen.findByRole('checkbox', { name: 'Удалить вместе с сообщениями' }));
  const ok = screen.getByRole('button', { name: 'Подтвердить' });
  expect(ok.hasAttribute('disabled')).toBe(true);
  fireEvent.click(ok);
  expect(onConfirm).not.toHaveBeenCalled();
});

function DeletingList({
  row,
  remove,
  then,
}: {
  row: Record<string, unknown>;
  remove: (n: string, w: boolean) => Promise<unknown>;
  then: () => void;
}) {
  const removal = useRowDeleteWrite(
    (k) => (k === 'deleted' ? 'Очередь удалена' : TEXTS[k]),
    'messageCount',
    remove,
    ['queues'],
    then,
  );
  return (
    <>
      <button type="button" onClick={removal.action(row).onClick}>
        {removal.action(row).label}
      </button>
      {removal.dialog}
    </>
  );
}

describe.each(rows)('deleting $name with its write', (c) => {
  it('writes the deletion with the name and whether the items go too, then toasts', async () => {
    const remove = vi.fn(async () => undefined);
    const then = vi.fn();
    const toasts: string[] = [];
    const stop = toast.subscribe((m) => void ('kind' in m && toasts.push(`${m.kind} ${m.text}`)));
    render(
      <QueryClientProvider client={new QueryClient()}>
        <DeletingList row={c.row} remove={remove} then={then} />
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Удалить очередь' }));
    await screen.findByRole('dialog');
    expect(screen.queryByRole('checkbox', { name: 'Удалить вместе с сообщениями' }) !== null).toBe(c.box);
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    expect(then).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(toasts).toEqual(['success Очередь удалена']));
    expect(remove).toHaveBeenCalledWith('orders', c.withItems);
    stop();
  });
});
