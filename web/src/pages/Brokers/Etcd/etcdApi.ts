// The etcd operations the area calls, through the generated client's descriptors, and the
// records they exchange.
import { operationDescriptors } from '../../../generated-sources/core/operations';
import { call } from '../../../lib/api/clients';
import type { OperationDescriptor } from '../../../lib/api/runtime';

export interface EtcdKey {
  key: string;
  value?: string;
  ttl?: number;
  // A value that is not valid UTF-8: shown with replacement characters, so never saved back.
  binary?: boolean;
  byteSize?: number;
}

export interface WatcherAction {
  action?: string;
  event?: string;
}

export interface Watcher {
  name: string;
  key: string;
  prefix?: boolean;
  actions?: WatcherAction[];
}

export interface RoleAccess {
  key: string;
  permission: string;
  prefix?: boolean;
}

export interface Role {
  name: string;
  access?: RoleAccess[];
}

export interface UserInfo {
  userName?: string;
  roles?: string[];
}

export interface UpdateUser {
  userName: string;
  password?: string;
  roles?: string[];
  noPassword?: boolean;
}

export interface Page<T> {
  items?: T[] | null;
  pageCount?: number;
}

type Name = keyof typeof operationDescriptors;
const run = <T>(name: Name, params: Record<string, unknown>) =>
  call<T>(operationDescriptors[name] as OperationDescriptor, params);

export interface ListArgs {
  brokerName: string;
  page: number;
  perPage: number;
  search?: string;
}

export const etcdApi = {
  getKeys: ({ brokerName, page, perPage, search }: ListArgs) =>
    run<Page<EtcdKey>>('getKeyValues', { brokerName, page, limit: perPage, search }),
  createKey: (brokerName: string, body: EtcdKey) => run<EtcdKey>('createKeyValue', { brokerName, body }),
  updateKey: (brokerName: string, body: EtcdKey) => run<EtcdKey>('updateKeyValue', { brokerName, body }),
  deleteKey: (brokerName: string, keyName: string) => run<void>('deleteKeyValue', { brokerName, keyName }),
  deleteKeys: (brokerName: string, names: string[]) => run<void>('deleteKeyValues', { brokerName, body: names }),
  getWatchers: ({ brokerName, page, perPage, search }: ListArgs) =>
    run<Page<Watcher>>('getWatchers', { brokerName, page, limit: perPage, search }),
  createWatcher: (brokerName: string, body: Watcher) => run<Watcher>('createWatcher', { brokerName, body }),
  updateWatcher: (brokerName: string, body: Watcher) => run<Watcher>('updateWatcher', { brokerName, body }),
  deleteWatcher: (brokerName: string, watcherName: string) => run<void>('deleteWatcher', { brokerName, watcherName }),
  deleteWatchers: (brokerName: string, names: string[]) => run<void>('deleteWatchers', { brokerName, body: names }),
  getRoles: ({ brokerName, page, perPage, search }: ListArgs) =>
    run<Page<Role>>('getRoles', { brokerName, page, limit: perPage, search }),
  createRole: (brokerName: string, body: Role) => run<Role>('createRole', { brokerName, body }),
  updateRole: (brokerName: string, body: Role) => run<Role>('updateRole', { brokerName, body }),
  deleteRole: (brokerName: string, roleName: string) => run<void>('deleteRole', { brokerName, roleName }),
  deleteRoles: (brokerName: string, names: string[]) => run<void>('deleteRoles', { brokerName, body: names }),
  getUsers: ({ brokerName, page, perPage, search }: ListArgs) =>
    run<Page<UserInfo>>('getEtcdUsers', { brokerName, page, perPage, search }),
  addUser: (brokerName: string, body: UpdateUser) => run<void>('addEtcdUser', { brokerName, body }),
  updateUser: (brokerName: string, body: UpdateUser) => run<void>('updateEtcdUser', { brokerName, body }),
  deleteUser: (brokerName: string, userName: string) => run<void>('deleteEtcdUser', { brokerName, userName }),
  deleteUsers: (brokerName: string, names: string[]) => run<void>('deleteEtcdUsers', { brokerName, body: names }),
};
