// The addresses of a RabbitMQ broker's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const rabbit = (rabbitMQBrokerName?: Arg) => `/ui/brokers/rabbitmq/${p(rabbitMQBrokerName, 'rabbitMQBrokerName')}`;

export const rabbitPaths = {
  root: rabbit,
  broker: (b?: Arg) => `${rabbit(b)}/broker`,
  brokerInfo: (b?: Arg) => `${rabbit(b)}/broker/info`,
  queues: (b?: Arg) => `${rabbit(b)}/all-queues`,
  exchanges: (b?: Arg) => `${rabbit(b)}/all-exchanges`,
  consumers: (b?: Arg) => `${rabbit(b)}/consumers`,
  queueMessages: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/messages`,
  queueTemplates: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/templates`,
  queueBindings: (b?: Arg, queueName?: Arg) => `${rabbit(b)}/all-queues/${p(queueName, 'queueName')}/bindings`,
  exchangeBindings: (b?: Arg, exchangeName?: Arg) =>
    `${rabbit(b)}/all-exchanges/${p(exchangeName, 'exchangeName')}/bindings`,
};
