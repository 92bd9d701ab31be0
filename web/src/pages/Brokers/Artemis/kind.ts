// The ActiveMQ / Artemis kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { artemisPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Artemis/ArtemisArea', load: () => import('./ArtemisArea') };

export const artemisKind: BrokerKind = {
  type: 'ARTEMIS',
  label: 'ActiveMQ / Artemis',
  icon: { text: 'A', color: '#b0306a' },
  segment: 'artemis',
  area: { route: artemisPaths.root(), page: area, permission: 'canViewArtemisBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/artemis\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: artemisPaths.broker(name) },
    { label: 'brokersArea.menu.addresses', to: artemisPaths.addresses(name) },
    { label: 'brokersArea.menu.consumers', to: artemisPaths.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Artemis/form', load: () => import('./form') },
};
