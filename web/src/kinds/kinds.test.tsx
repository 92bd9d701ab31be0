// A broker kind is one entry of the kinds list: an entry added here, and nowhere else, has its
// area among the routes, its brokers in the brokers sidebar with its icon and menu, and its
// choice, fields and summary in the registration list.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { Form, Input } from 'antd';
import { createMemoryRouter, MemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrokersSidebar } from '../components/Sidebar/BrokersSidebar';
import { createQueryClient } from '../lib/api/queryClient';
import '../lib/i18n';
import BrokersList from '../pages/Management/BrokersList';
import { buildRoutes } from '../routes/routes';
import type { BrokerKind, FieldsProps } from './kind';

// Hoisted beside the list's replacement; its pages render only once the test runs.
const TEST_KIND = vi.hoisted((): BrokerKind => ({
  type: 'QUEUEX',
  label: 'Queue X',
  icon: { text: 'Qx', color: '#123456' },
  segment: 'queuex',
  area: {
    route: '/ui/brokers/queuex/:queuexName',
    page: { name: 'test/QueueXArea', load: async () => ({ default: () => <p>the Queue X area</p> }) },
    permission: 'canViewBrokers',
  },
  preload: { chunks: [] },
  menu: (name) => [{ label: 'brokersArea.menu.queues', to: `/ui/brokers/queuex/${name}/queues` }],
  registration: {
    name: 'test/QueueXRegistration',
    load: async () => ({
      default: ({ kindSelect }: FieldsProps) => (
        <>
          {kindSelect}
          <Form.Item name="endpoint" label="Endpoint">
            <Input />
          </Form.Item>
        </>
      ),
      rules: {
        fresh: () => ({ endpoint: 'qx://' }),
        summary: (b) => [['Endpoint', b.endpoint]],
      },
    }),
  },
}));

vi.mock('./index', async (actual) => ({
  KINDS: [...(await actual<{ KINDS: BrokerKind[] }>()).KINDS, TEST_KIND],
}));

const broker = { id: 7, name: 'q1', type: 'QUEUEX', endpoint: 'qx://host', enabled: true, status: 'RUNNING' };

function answering() {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const path = new URL(String(input)).pathname;
      const body =
        path === '/core/brokers/management'
          ? { brokers: [broker], pageCount: 1 }
          : path === '/core/brokers'
            ? [broker]
            : [];
      return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
}

function mount(element: React.ReactNode, path = '/') {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={[path]}>{element}</MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('a kind added to the kinds list only', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('has its area below the brokers page', async () => {
    answering();
    const router = createMemoryRouter([{ path: '/', children: buildRoutes(false) }], {
      initialEntries: ['/ui/brokers/queuex/q1/queues'],
    });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    expect(await screen.findByText('the Queue X area')).toBeTruthy();
    expect(router.state.location.pathname).toBe('/ui/brokers/queuex/q1/queues');
  });

  it("shows its brokers in the sidebar with its icon and its menu, the open broker's entry marked", async () => {
    answering();
    mount(<BrokersSidebar />, '/ui/brokers/queuex/q1/queues');
    const entry = await screen.findByTestId('sidebar-q1');
    expect(entry.className).toContain('is-current');
    const icon = within(entry).getByText('Qx');
    expect(icon.getAttribute('style')).toContain('--vorn-kind: #123456');
    fireEvent.click(within(entry).getByRole('button'));
    expect(within(entry).getByRole('link', { name: 'Очереди' }).getAttribute('href')).toBe(
      '/ui/brokers/queuex/q1/queues',
    );
  });

  it('is offered in the registration list with its fields, their defaults and its summary', async () => {
    answering();
    mount(<BrokersList />, '/ui/management/brokers-list');
    const item = await screen.findByTestId('broker-q1');
    expect(within(item).getByText('Qx')).toBeTruthy();
    fireEvent.click(within(item).getByRole('button', { name: 'Информация о брокере' }));
    expect((await screen.findByTestId('summary-q1')).textContent).toBe('Endpointqx://host');
    fireEvent.click(screen.getByRole('button', { name: /Добавить брокера/ }));
    fireEvent.mouseDown(await screen.findByLabelText('Тип'));
    const option = [...document.querySelectorAll('.ant-select-item-option')].find((o) => o.textContent === 'Queue X');
    expect(option).toBeTruthy();
    fireEvent.click(option!);
    await waitFor(() => expect(screen.getByLabelText('Endpoint')).toHaveProperty('value', 'qx://'));
  });
});
