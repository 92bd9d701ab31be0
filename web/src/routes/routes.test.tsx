import { render, screen, waitFor } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { describe, expect, it } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import '../lib/i18n';
import { paths } from './paths';
import { buildRoutes } from './routes';

function renderAt(path: string, desktop = false) {
  const router = createMemoryRouter([{ path: '/', children: buildRoutes(desktop) }], { initialEntries: [path] });
  render(
    <AntApp>
      <RouterProvider router={router} />
    </AntApp>,
  );
  return router;
}

describe('route table', () => {
  it.each([
    ['/ui/whatever', '/ui/404'],
    ['/ui/management', '/ui/management/brokers-list'],
    ['/ui/scenarios', '/ui/scenarios/list'],
    ['/index.html', '/'],
  ])('%s ends on %s without a history entry for the first address', async (from, to) => {
    const router = renderAt(from);
    await waitFor(() => expect(router.state.location.pathname).toBe(to));
    expect(router.state.historyAction).toBe('REPLACE');
  });

  it('user groups are not offered in the desktop', async () => {
    const router = renderAt('/ui/management/management-groups', true);
    await waitFor(() => expect(router.state.location.pathname).toBe('/ui/404'));
  });

  it('the not-found page links back to the dashboard', async () => {
    renderAt('/ui/404');
    const link = await screen.findByRole('link', { name: 'Назад на Рабочий стол' });
    expect(link.getAttribute('href')).toBe('/');
  });
});

describe('path builders', () => {
  it('yield the route pattern without arguments and encoded addresses with them', () => {
    expect(paths.kafka.topicMessages()).toBe('/ui/brokers/kafka/:clusterName/all-topics/:topicName/messages');
    expect(paths.kafka.topicMessages('prod', 'a/b')).toBe('/ui/brokers/kafka/prod/all-topics/a%2Fb/messages');
    expect(paths.artemis.queueTemplates()).toBe(
      '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues/:queueName/templates',
    );
    expect(paths.redis.groupMessages('r', 's', 'g')).toBe('/ui/brokers/redis/r/all-streams/s/all-groups/g/messages');
    expect(paths.tarantool.tuples()).toBe('/ui/brokers/tarantool/:tarantoolBrokerName/space/:spaceName/tuple');
  });
});
