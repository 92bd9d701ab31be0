// The NATS kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { paths } from '../../../routes/paths';

const area: PageCode = { name: 'pages/Brokers/Nats/NatsArea', load: () => import('./NatsArea') };

export const natsKind: BrokerKind = {
  type: 'NATS',
  label: 'NATS',
  icon: { text: 'N', color: '#27aae1' },
  segment: 'nats',
  area: { route: paths.nats.root(), page: area, permission: 'canViewNatsBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/nats\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: paths.nats.broker(name) },
    { label: 'brokersArea.menu.streams', to: paths.nats.streams(name) },
    { label: 'brokersArea.menu.consumers', to: paths.nats.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Nats/form', load: () => import('./form') },
};
