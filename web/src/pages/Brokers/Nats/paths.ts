// The addresses of a NATS server's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const nats = (natsBrokerName?: Arg) => `/ui/brokers/nats/${p(natsBrokerName, 'natsBrokerName')}`;

export const natsPaths = {
  root: nats,
  broker: (b?: Arg) => `${nats(b)}/broker`,
  streams: (b?: Arg) => `${nats(b)}/all-streams`,
  consumers: (b?: Arg) => `${nats(b)}/consumers`,
  stream: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}`,
  streamMessages: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}/messages`,
  streamTemplates: (b?: Arg, streamName?: Arg) => `${nats(b)}/all-streams/${p(streamName, 'streamName')}/templates`,
};
