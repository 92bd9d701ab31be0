import { render, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { createQueryClient } from '../../lib/api/queryClient';
import '../../lib/i18n';
import { selectedEntry, Sidebar } from './Sidebar';

function mount() {
  const router = createMemoryRouter([{ path: '*', element: <Sidebar /> }], { initialEntries: ['/'] });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
}

describe('sidebar', () => {
  afterEach(() => {
    delete window.__VORN_SHELL__;
    vi.unstubAllGlobals();
  });

  it('in the desktop shows the shell version without -SNAPSHOT and asks the backend nothing', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    window.__VORN_SHELL__ = { invoke: vi.fn(async () => '5.2621.62-SNAPSHOT'), listen: () => () => {} };
    mount();
    expect(await screen.findByText('VoRn v5.2621.62')).toBeTruthy();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('in a browser shows the backend version', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify({ version: '5.2621.62' }), { status: 200 })),
    );
    mount();
    await waitFor(() => expect(screen.getByText('VoRn v5.2621.62')).toBeTruthy());
  });

  it('marks the entry of the current area', () => {
    expect(selectedEntry('/')).toBe('/');
    expect(selectedEntry('/ui/brokers/kafka/prod/all-topics')).toBe('/ui/brokers');
    expect(selectedEntry('/ui/scenarios/list')).toBe('/ui/scenarios');
    expect(selectedEntry('/ui/faq')).toBe('');
  });
});
