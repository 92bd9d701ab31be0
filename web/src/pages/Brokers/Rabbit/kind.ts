// The RabbitMQ kind: its broker's screens, its sidebar menu and its registration code.
import type { BrokerKind, PageCode } from '../../../kinds/kind';
import { paths } from '../../../routes/paths';

const area: PageCode = { name: 'pages/Brokers/Rabbit/RabbitArea', load: () => import('./RabbitArea') };

export const rabbitKind: BrokerKind = {
  type: 'RABBITMQ',
  label: 'RabbitMQ',
  icon: { text: 'R', color: '#ff6600' },
  segment: 'rabbitmq',
  area: { route: paths.rabbitmq.root(), page: area, permission: 'canViewRabbitMQBroker' },
  preload: { chunks: [[/^\/ui\/brokers\/rabbitmq\//, [area]]] },
  menu: (name) => [
    { label: 'brokersArea.menu.broker', to: paths.rabbitmq.broker(name) },
    { label: 'brokersArea.menu.queues', to: paths.rabbitmq.queues(name) },
    { label: 'brokersArea.menu.exchanges', to: paths.rabbitmq.exchanges(name) },
    { label: 'brokersArea.menu.consumers', to: paths.rabbitmq.consumers(name) },
  ],
  registration: { name: 'pages/Brokers/Rabbit/form', load: () => import('./form') },
};
