import { act, render, screen, waitFor } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { forbiddenSignal } from '../../lib/api/errors';
import { ResponseError } from '../../lib/api/runtime';
import '../../lib/i18n';
import { FrameErrorBoundary } from './ErrorBoundary';

function Thrower({ error }: { error: unknown }): never {
  throw error;
}

function mount(element: React.ReactNode, path = '/ui/brokers') {
  const router = createMemoryRouter(
    [
      {
        path: '/',
        element: <FrameErrorBoundary>{null}</FrameErrorBoundary>,
      },
      { path: '/ui/brokers', element: <FrameErrorBoundary>{element}</FrameErrorBoundary> },
      { path: '/ui/403', element: <FrameErrorBoundary>{element}</FrameErrorBoundary> },
    ],
    { initialEntries: [path] },
  );
  render(
    <AntApp>
      <RouterProvider router={router} />
    </AntApp>,
    // React retries a failed concurrent render once before the boundary takes over.
    { onRecoverableError: () => {} },
  );
  return router;
}

describe('frame error boundary', () => {
  it('a refused request inside a page shows the forbidden page; the dashboard button clears it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const router = mount(<Thrower error={new ResponseError(new Response('', { status: 403 }))} />);
    expect(await screen.findByText('У вас нет необходимых прав для доступа к странице')).toBeTruthy();
    await waitFor(() => expect(router.state.location.pathname).toBe('/ui/403'));
    act(() => screen.getByRole('button', { name: 'Назад на Рабочий стол' }).click());
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
    vi.restoreAllMocks();
  });

  it('an error with a stack shows the error page with the stack', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mount(<Thrower error={new Error('render failed')} />);
    expect(await screen.findByText(/Ошибка: Error: render failed/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Перезагрузить страницу' })).toBeTruthy();
    vi.restoreAllMocks();
  });

  it('a refused write reported elsewhere also shows the forbidden page', async () => {
    mount(<div>broker list</div>);
    expect(screen.getByText('broker list')).toBeTruthy();
    act(() => forbiddenSignal.raise(new Error('403')));
    expect(await screen.findByText('У вас нет необходимых прав для доступа к странице')).toBeTruthy();
  });
});
