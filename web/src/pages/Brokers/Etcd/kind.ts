// The ETCD kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { etcdPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Etcd/EtcdArea', load: () => import('./EtcdArea') };

export const etcdKind: BrokerKind = {
  type: 'ETCD',
  label: 'ETCD',
  icon: { text: 'E', color: '#419eda' },
  segment: 'etcd',
  area: { route: etcdPaths.root(), page: area, permission: 'canViewEtcdBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/etcd\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.keys', to: etcdPaths.keys(name) },
    { label: 'brokersArea.menu.observers', to: etcdPaths.observers(name) },
    { label: 'brokersArea.menu.roles', to: etcdPaths.roles(name) },
    { label: 'brokersArea.menu.users', to: etcdPaths.users(name) },
  ],
  registration: { name: 'pages/Brokers/Etcd/form', load: () => import('./form') },
};
