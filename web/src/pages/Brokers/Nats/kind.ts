// The NATS kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { natsPaths } from './paths';

export const natsKind = areaKind({
  kind: { type: 'NATS', label: 'NATS', icon: { text: 'N', color: '#27aae1' } },
  area: { paths: natsPaths, permission: 'canViewNatsBroker', menu: ['broker', 'streams', 'consumers'] },
  code: { folder: 'Nats', page: () => import('./NatsArea'), form: () => import('./form') },
});
