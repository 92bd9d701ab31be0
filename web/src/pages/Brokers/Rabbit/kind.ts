// The RabbitMQ kind: its broker's screens, its sidebar menu and its registration code.
import { areaKind } from '../../../kinds/areaKind';
import { rabbitPaths } from './paths';

export const rabbitKind = areaKind({
  kind: { type: 'RABBITMQ', label: 'RabbitMQ', icon: { text: 'R', color: '#ff6600' } },
  area: {
    paths: rabbitPaths,
    permission: 'canViewRabbitMQBroker',
    menu: ['broker', 'queues', 'exchanges', 'consumers'],
  },
  code: { folder: 'Rabbit', page: () => import('./RabbitArea'), form: () => import('./form') },
});
