// The row entry "delete" of the queue brokers' lists and its dialog: the row's name asked about, the
// "contains items" box for a row that still holds items, and what the confirmation hands over.
// The interface speaks Russian here.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../lib/i18n';
import { useRowDelete } from './QueueParts';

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
