// The addresses of an etcd server's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const etcd = (etcdBrokerName?: Arg) => `/ui/brokers/etcd/${p(etcdBrokerName, 'etcdBrokerName')}`;

export const etcdPaths = {
  root: etcd,
  roles: (b?: Arg) => `${etcd(b)}/roles`,
  users: (b?: Arg) => `${etcd(b)}/users`,
  keys: (b?: Arg) => `${etcd(b)}/keys`,
  observers: (b?: Arg) => `${etcd(b)}/observers`,
};
