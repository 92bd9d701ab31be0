import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, Link, RouterProvider } from 'react-router';
import '../i18n';
import { usePrompt } from './usePrompt';

let setDirty: (v: boolean) => void = () => {};
let setSecondDirty: (v: boolean) => void = () => {};

function SecondForm() {
  const [dirty, set] = useState(true);
  setSecondDirty = set;
  usePrompt('Also unsaved!', dirty);
  return null;
}

function Form({ withSecond = false }: { withSecond?: boolean }) {
  const [dirty, set] = useState(true);
  setDirty = set;
  usePrompt('Unsaved!', dirty);
  return (
    <>
      <Link to="/other">other page</Link>
      <Link to="/form?page=2">next page</Link>
      {withSecond && <SecondForm />}
    </>
  );
}

function mount({ withSecond = false } = {}) {
  const router = createMemoryRouter(
    [
      { path: '/form', element: <Form withSecond={withSecond} /> },
      { path: '/other', element: <div>other</div> },
    ],
    { initialEntries: ['/form'] },
  );
  render(
    <AntApp>
      <RouterProvider router={router} />
    </AntApp>,
  );
  return router;
}

describe('unsaved-changes guard', () => {
  afterEach(() => {
    delete window.__VORN_SHELL__;
    vi.restoreAllMocks();
  });

  it('lets a query-only navigation pass and blocks leaving until confirmed', async () => {
    const router = mount();
    fireEvent.click(screen.getByText('next page'));
    await waitFor(() => expect(router.state.location.search).toBe('?page=2'));

    fireEvent.click(screen.getByText('other page'));
    await screen.findByText('Unsaved!');
    expect(router.state.location.pathname).toBe('/form');
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    expect(router.state.location.pathname).toBe('/form');

    fireEvent.click(screen.getByText('other page'));
    fireEvent.click(await screen.findByRole('button', { name: 'Подтвердить' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/other'));
  });

  it('sets the shell flag while active and clears it when the condition turns false', async () => {
    const invoke = vi.fn(async () => undefined);
    window.__VORN_SHELL__ = { invoke, listen: () => () => {} };
    mount();
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('set_unsaved_changes', { hasChanges: true }));
    act(() => setDirty(false));
    await waitFor(() => expect(invoke).toHaveBeenLastCalledWith('set_unsaved_changes', { hasChanges: false }));
  });

  it('keeps the shell flag while another guard still has edits', async () => {
    const invoke = vi.fn(async (_cmd: string, _args?: Record<string, unknown>) => undefined);
    window.__VORN_SHELL__ = { invoke, listen: () => () => {} };
    const flag = () =>
      invoke.mock.calls.filter(([cmd]) => cmd === 'set_unsaved_changes').map(([, args]) => args);
    mount({ withSecond: true });
    await waitFor(() => expect(flag()).toEqual([{ hasChanges: true }]));
    act(() => setDirty(false)); // the first form is saved, the second still has edits
    await new Promise((r) => setTimeout(r, 50));
    expect(flag()).toEqual([{ hasChanges: true }]);
    act(() => setSecondDirty(false)); // the last one ends: now the flag is cleared
    await waitFor(() => expect(flag()).toEqual([{ hasChanges: true }, { hasChanges: false }]));
  });

  it('a failing shell command is logged and the guard goes on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__VORN_SHELL__ = {
      invoke: vi.fn(async () => Promise.reject(new Error('no shell'))),
      listen: () => () => {},
    };
    mount();
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('Ошибка при установке флага несохраненных изменений:', expect.any(Error)),
    );
  });

  it('cancels a page unload while active', () => {
    mount();
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    act(() => setDirty(false));
    const later = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });
});
