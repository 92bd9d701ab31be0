// The Redis kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { redisPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Redis/RedisArea', load: () => import('./RedisArea') };

export const redisKind: BrokerKind = {
  type: 'REDIS',
  label: 'Redis',
  icon: { text: 'Rd', color: '#d82c20' },
  segment: 'redis',
  area: { route: redisPaths.root(), page: area, permission: 'canViewRedisBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/redis\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: redisPaths.broker(name) },
    { label: 'brokersArea.menu.streams', to: redisPaths.streams(name) },
    { label: 'brokersArea.menu.consumers', to: redisPaths.consumers(name) },
    { label: 'brokersArea.menu.keys', to: redisPaths.keys(name) },
  ],
  registration: { name: 'pages/Brokers/Redis/form', load: () => import('./form') },
};
