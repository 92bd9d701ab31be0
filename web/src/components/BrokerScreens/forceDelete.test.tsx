// The row menu entry "delete" of the stream brokers' lists and its dialog: the row's name asked about,
// the force box for a row that still holds something, and on confirming the removal by name and
// box state, then the success toast, then the refresh. The interface speaks Russian here.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '../../lib/i18n';
import { toast } from '../../lib/toast';
import { RowMenu, useForceDelete } from './Parts';

const TEXTS = {
  delete: 'Удалить',
  deleteHeader: 'Удаление стрима',
  deleteText: 'Удалить стрим ',
  deleteWarning: 'Удалить вместе с группами',
};

type Row = { name?: string; groups: number };

function List({ row, log }: { row: Row; log: string[] }) {
  const removal = useForceDelete<Row>(
    (k) => TEXTS[k],
    (r) => r.groups > 0,
    {
      remove: async (name, force) => void log.push(`remove ${name} ${force}`),
      success: 'Стрим удалён',
      refresh: async () => void log.push('refresh'),
    },
  );
  return (
    <>
      <RowMenu label={`menu ${row.name}`} items={[removal.menuItem(row)]} />
      {removal.dialog}
    </>
  );
}

let stop = () => {};
afterEach(() => stop());

describe.each([
  { name: 'a row that holds something, its box checked', groups: 2, check: true, box: true, force: true },
  { name: 'a row that holds something, its box left', groups: 2, check: false, box: true, force: false },
  { name: 'an empty row', groups: 0, check: false, box: false, force: false },
])('deleting $name', (c) => {
  it('asks about the row, removes it by name and box state, then toasts, then refreshes', async () => {
    const log: string[] = [];
    stop = toast.subscribe((m) => {
      if ('kind' in m) log.push(`${m.kind} ${m.text}`);
    });
    render(<List row={{ name: 'orders', groups: c.groups }} log={log} />);
    fireEvent.click(screen.getByRole('button', { name: 'menu orders' }));
    const entry = await screen.findByRole('menuitem', { name: 'Удалить' });
    expect(entry.className).toContain('danger');
    fireEvent.click(entry);
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('Удаление стрима');
    expect(dialog.textContent).toContain('Удалить стрим orders?');
    const box = screen.queryByRole('checkbox', { name: 'Удалить вместе с группами' });
    expect(box !== null).toBe(c.box);
    if (c.check && box) fireEvent.click(box);
    fireEvent.click(screen.getByRole('button', { name: 'Подтвердить' }));
    await waitFor(() => expect(log).toHaveLength(3));
    expect(log).toEqual([`remove orders ${c.force}`, 'success Стрим удалён', 'refresh']);
  });
});
