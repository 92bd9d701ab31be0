// The ActiveMQ / Artemis kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { paths } from '../../../routes/paths';

const area: PageCode = { name: 'pages/Brokers/Artemis/ArtemisArea', load: () => import('./ArtemisArea') };

export const artemisKind: BrokerKind = {
  type: 'ARTEMIS',
  label: 'ActiveMQ / Artemis',
  icon: { text: 'A', color: '#b0306a' },
  segment: 'artemis',
  area: { route: paths.artemis.root(), page: area, permission: 'canViewArtemisBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/artemis\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: paths.artemis.broker(name) },
    { label: 'brokersArea.menu.addresses', to: paths.artemis.addresses(name) },
    { label: 'brokersArea.menu.consumers', to: paths.artemis.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Artemis/form', load: () => import('./form') },
};
