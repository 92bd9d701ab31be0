// The addresses of an Artemis broker's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const artemis = (artemisBrokerName?: Arg) => `/ui/brokers/artemis/${p(artemisBrokerName, 'artemisBrokerName')}`;

const artemisQueues = (b?: Arg, addressName?: Arg) =>
  `${artemis(b)}/all-addresses/${p(addressName, 'addressName')}/all-queues`;

export const artemisPaths = {
  root: artemis,
  broker: (b?: Arg) => `${artemis(b)}/broker`,
  brokerInfo: (b?: Arg) => `${artemis(b)}/broker/info`,
  addresses: (b?: Arg) => `${artemis(b)}/all-addresses`,
  consumers: (b?: Arg) => `${artemis(b)}/consumers`,
  queues: artemisQueues,
  queue: (b?: Arg, a?: Arg, queueName?: Arg) => `${artemisQueues(b, a)}/${p(queueName, 'queueName')}`,
  queueMessages: (b?: Arg, a?: Arg, queueName?: Arg) => `${artemisQueues(b, a)}/${p(queueName, 'queueName')}/messages`,
  queueTemplates: (b?: Arg, a?: Arg, queueName?: Arg) =>
    `${artemisQueues(b, a)}/${p(queueName, 'queueName')}/templates`,
};
