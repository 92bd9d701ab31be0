// The ETCD kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { paths } from '../../../routes/paths';

const area: PageCode = { name: 'pages/Brokers/Etcd/EtcdArea', load: () => import('./EtcdArea') };

export const etcdKind: BrokerKind = {
  type: 'ETCD',
  label: 'ETCD',
  icon: { text: 'E', color: '#419eda' },
  segment: 'etcd',
  area: { route: paths.etcd.root(), page: area, permission: 'canViewEtcdBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/etcd\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.keys', to: paths.etcd.keys(name) },
    { label: 'brokersArea.menu.observers', to: paths.etcd.observers(name) },
    { label: 'brokersArea.menu.roles', to: paths.etcd.roles(name) },
    { label: 'brokersArea.menu.users', to: paths.etcd.users(name) },
  ],
  registration: { name: 'pages/Brokers/Etcd/form', load: () => import('./form') },
};
