// The Tarantool kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { tarantoolPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Tarantool/TarantoolArea', load: () => import('./TarantoolArea') };

export const tarantoolKind: BrokerKind = {
  type: 'TARANTOOL',
  label: 'Tarantool',
  icon: { text: 'T', color: '#c4161c' },
  segment: 'tarantool',
  area: { route: tarantoolPaths.root(), page: area, permission: 'canViewTarantoolBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/tarantool\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.spaces', to: tarantoolPaths.spaces(name) },
    { label: 'brokersArea.menu.queues', to: tarantoolPaths.queues(name) },
  ],
  registration: { name: 'pages/Brokers/Tarantool/form', load: () => import('./form') },
};
