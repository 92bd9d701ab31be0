// The RabbitMQ kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { rabbitPaths } from './paths';

const area: PageCode = { name: 'pages/Brokers/Rabbit/RabbitArea', load: () => import('./RabbitArea') };

export const rabbitKind: BrokerKind = {
  type: 'RABBITMQ',
  label: 'RabbitMQ',
  icon: { text: 'R', color: '#ff6600' },
  segment: 'rabbitmq',
  area: { route: rabbitPaths.root(), page: area, permission: 'canViewRabbitMQBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/rabbitmq\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: rabbitPaths.broker(name) },
    { label: 'brokersArea.menu.queues', to: rabbitPaths.queues(name) },
    { label: 'brokersArea.menu.exchanges', to: rabbitPaths.exchanges(name) },
    { label: 'brokersArea.menu.consumers', to: rabbitPaths.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Rabbit/form', load: () => import('./form') },
};
