// The ETCD kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { etcdPaths } from './paths';

export const etcdKind = areaKind({
  kind: { type: 'ETCD', label: 'ETCD', icon: { text: 'E', color: '#419eda' } },
  area: { paths: etcdPaths, permission: 'canViewEtcdBroker', menu: ['keys', 'observers', 'roles', 'users'] },
  code: { folder: 'Etcd', page: () => import('./EtcdArea'), form: () => import('./form') },
});
