import { render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { ConfirmProvider } from '../../../contexts/confirm';
import { SettingsProvider } from '../../../contexts/settings';
import { createQueryClient } from '../../../lib/api/queryClient';
import { FeatureProvider } from '../../../lib/features';
import i18n from '../../../lib/i18n';
import { ScenarioList } from './ScenarioList';
import { scenarioApi } from './scenarioApi';

describe('scenario list', () => {
  // The screen's commits and the reads of the list, in their order.
  let events: string[];
  let router: ReturnType<typeof createMemoryRouter>;

  beforeEach(async () => {
    await i18n.changeLanguage('ru');
    events = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL) => {
        const url = new URL(String(input));
        if (url.pathname === '/core/scenarios')
          return new Response(JSON.stringify({ items: [{ id: 1, name: 'Ночной', status: 'CREATED' }], pageCount: 1 }));
        return new Response(url.pathname === '/core/scenarios/groups' ? '[]' : '{}');
      }),
    );
    const list = scenarioApi.list;
    vi.spyOn(scenarioApi, 'list').mockImplementation((query) => {
      events.push('read');
      return list(query);
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it('is read on the first showing, not after the address has taken its page and size', async () => {
    router = createMemoryRouter([{ path: '*', element: <ScenarioList /> }], {
      initialEntries: ['/ui/scenarios/list'],
    });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <SettingsProvider>
          <FeatureProvider>
            <ConfirmProvider>
              <Profiler id="list" onRender={() => events.push('commit')}>
                <RouterProvider router={router} />
              </Profiler>
            </ConfirmProvider>
          </FeatureProvider>
        </SettingsProvider>
      </QueryClientProvider>,
    );
    await screen.findByText('Ночной');
    expect(router.state.location.search).toBe('?page=1&perPage=15');
    expect(events.slice(0, 3)).toEqual(['commit', 'read', 'commit']);
  });
});
