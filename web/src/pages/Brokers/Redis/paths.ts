// The addresses of a Redis server's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const redis = (redisBrokerName?: Arg) => `/ui/brokers/redis/${p(redisBrokerName, 'redisBrokerName')}`;

const redisGroups = (b?: Arg, streamName?: Arg) => `${redis(b)}/all-streams/${p(streamName, 'streamName')}/all-groups`;

export const redisPaths = {
  root: redis,
  broker: (b?: Arg) => `${redis(b)}/broker`,
  streams: (b?: Arg) => `${redis(b)}/all-streams`,
  keys: (b?: Arg) => `${redis(b)}/keys`,
  consumers: (b?: Arg) => `${redis(b)}/consumers`,
  stream: (b?: Arg, streamName?: Arg) => `${redis(b)}/all-streams/${p(streamName, 'streamName')}`,
  groups: redisGroups,
  groupMessages: (b?: Arg, s?: Arg, groupName?: Arg) => `${redisGroups(b, s)}/${p(groupName, 'groupName')}/messages`,
  groupTemplates: (b?: Arg, s?: Arg, groupName?: Arg) => `${redisGroups(b, s)}/${p(groupName, 'groupName')}/templates`,
};
