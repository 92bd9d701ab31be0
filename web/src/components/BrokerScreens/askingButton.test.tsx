// A row's danger button that asks first: the question shown, the action run only on confirming,
// the click kept from the row; a disabled one asks nothing. The interface speaks Russian here.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../lib/i18n';
import { ConfirmProvider } from '../../contexts/confirm';
import { AskingButton } from './QueueParts';

function Row({ disabled, onConfirm, onRow }: { disabled?: boolean; onConfirm: () => void; onRow: () => void }) {
  return (
    <ConfirmProvider>
      <div onClick={onRow}>
        <AskingButton label="Закрыть" disabled={disabled} question="Закрыть соединение c1?" onConfirm={onConfirm} />
      </div>
    </ConfirmProvider>
  );
}

describe.each([
  { name: 'confirmed', answer: 'Подтвердить', runs: 1 },
  { name: 'cancelled', answer: 'Отмена', runs: 0 },
])('a question $name', (c) => {
  it('asks first and runs the action only on confirming, the row untouched', async () => {
    const onConfirm = vi.fn();
    const onRow = vi.fn();
    render(<Row onConfirm={onConfirm} onRow={onRow} />);
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onRow).not.toHaveBeenCalled();
    expect((await screen.findByRole('dialog')).textContent).toContain('Закрыть соединение c1?');
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: c.answer }));
    await waitFor(() => expect(screen.queryByText('Закрыть соединение c1?')).toBeNull());
    expect(onConfirm).toHaveBeenCalledTimes(c.runs);
  });
});

it('asks nothing while disabled', () => {
  const onConfirm = vi.fn();
  render(<Row disabled onConfirm={onConfirm} onRow={() => {}} />);
  const button = screen.getByRole('button', { name: 'Закрыть' });
  expect(button.hasAttribute('disabled')).toBe(true);
  fireEvent.click(button);
  expect(screen.queryByRole('dialog')).toBeNull();
});
