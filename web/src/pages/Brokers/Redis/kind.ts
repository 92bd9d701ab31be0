// The Redis kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { redisPaths } from './paths';

export const redisKind = areaKind({
  kind: { type: 'REDIS', label: 'Redis', icon: { text: 'Rd', color: '#d82c20' } },
  area: { paths: redisPaths, permission: 'canViewRedisBroker', menu: ['broker', 'streams', 'consumers', 'keys'] },
  code: { folder: 'Redis', page: () => import('./RedisArea'), form: () => import('./form') },
});
