import { render, screen, waitFor } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { describe, expect, it } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import '../lib/i18n';
import { artemisPaths } from '../pages/Brokers/Artemis/paths';
import { kafkaPaths } from '../pages/Brokers/Kafka/paths';
import { redisPaths } from '../pages/Brokers/Redis/paths';
import { tarantoolPaths } from '../pages/Brokers/Tarantool/paths';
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
    expect(kafkaPaths.topicMessages()).toBe('/ui/brokers/kafka/:clusterName/all-topics/:topicName/messages');
    expect(kafkaPaths.topicMessages('prod', 'a/b')).toBe('/ui/brokers/kafka/prod/all-topics/a%2Fb/messages');
    expect(artemisPaths.queueTemplates()).toBe(
      '/ui/brokers/artemis/:artemisBrokerName/all-addresses/:addressName/all-queues/:queueName/templates',
    );
    expect(redisPaths.groupMessages('r', 's', 'g')).toBe('/ui/brokers/redis/r/all-streams/s/all-groups/g/messages');
    expect(tarantoolPaths.tuples()).toBe('/ui/brokers/tarantool/:tarantoolBrokerName/space/:spaceName/tuple');
  });
});
