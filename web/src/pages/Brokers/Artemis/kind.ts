// The ActiveMQ / Artemis kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { artemisPaths } from './paths';

export const artemisKind = areaKind({
  kind: { type: 'ARTEMIS', label: 'ActiveMQ / Artemis', icon: { text: 'A', color: '#b0306a' } },
  area: { paths: artemisPaths, permission: 'canViewArtemisBroker', menu: ['broker', 'addresses', 'consumers'] },
  code: { folder: 'Artemis', page: () => import('./ArtemisArea'), form: () => import('./form') },
});
