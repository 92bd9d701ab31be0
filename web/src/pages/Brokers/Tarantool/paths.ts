// The addresses of a Tarantool server's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const tarantool = (tarantoolBrokerName?: Arg) =>
  `/ui/brokers/tarantool/${p(tarantoolBrokerName, 'tarantoolBrokerName')}`;

export const tarantoolPaths = {
  root: tarantool,
  spaces: (b?: Arg) => `${tarantool(b)}/space`,
  tuples: (b?: Arg, spaceName?: Arg) => `${tarantool(b)}/space/${p(spaceName, 'spaceName')}/tuple`,
  queues: (b?: Arg) => `${tarantool(b)}/queues`,
  queue: (b?: Arg, queueName?: Arg) => `${tarantool(b)}/queues/${p(queueName, 'queueName')}`,
};
