// The Tarantool kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { tarantoolPaths } from './paths';

export const tarantoolKind = areaKind({
  kind: { type: 'TARANTOOL', label: 'Tarantool', icon: { text: 'T', color: '#c4161c' } },
  area: { paths: tarantoolPaths, permission: 'canViewTarantoolBroker', menu: ['spaces', 'queues'] },
  code: { folder: 'Tarantool', page: () => import('./TarantoolArea'), form: () => import('./form') },
});
