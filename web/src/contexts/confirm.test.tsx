import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { describe, expect, it, vi } from 'vitest';
import '../lib/i18n';
import { ConfirmProvider, useConfirm } from './confirm';

function Asker({ action }: { action: () => Promise<void> }) {
  const confirm = useConfirm();
  return <button onClick={() => confirm('Delete topic orders?', action)}>delete</button>;
}

describe('confirmation', () => {
  it('runs the action on confirm and closes after it completes; cancel runs nothing', async () => {
    let release!: () => void;
    const action = vi.fn(() => new Promise<void>((r) => (release = r)));
    render(
      <AntApp>
        <ConfirmProvider>
          <Asker action={action} />
        </ConfirmProvider>
      </AntApp>,
    );
    fireEvent.click(screen.getByText('delete'));
    expect(await screen.findByText('Подтверждение действия')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    await waitFor(() => expect(screen.queryByText('Delete topic orders?')).toBeNull());
    expect(action).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText('delete'));
    fireEvent.click(await screen.findByRole('button', { name: 'Подтвердить' }));
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Delete topic orders?')).toBeTruthy(); // still open while the action runs
    release();
    await waitFor(() => expect(screen.queryByText('Delete topic orders?')).toBeNull());
  });
});
