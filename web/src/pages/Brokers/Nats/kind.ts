// The NATS kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { natsPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Nats/NatsArea', load: () => import('./NatsArea') };

export const natsKind: BrokerKind = {
  type: 'NATS',
  label: 'NATS',
  icon: { text: 'N', color: '#27aae1' },
  segment: 'nats',
  area: { route: natsPaths.root(), page: area, permission: 'canViewNatsBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/nats\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: natsPaths.broker(name) },
    { label: 'brokersArea.menu.streams', to: natsPaths.streams(name) },
    { label: 'brokersArea.menu.consumers', to: natsPaths.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Nats/form', load: () => import('./form') },
};
