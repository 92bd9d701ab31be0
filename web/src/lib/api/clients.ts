import { apiClasses, operationDescriptors } from '../../generated-sources/core/operations';
import { apiConfiguration, apiConfigurationCsv } from './config';
import { BaseApi, callOperation, type Configuration, type OperationDescriptor } from './runtime';

type Clients = { [K in keyof typeof apiClasses]: InstanceType<(typeof apiClasses)[K]> };

// One client object per generated API class, all sharing the configuration.
export const apiClients = Object.fromEntries(
  Object.entries(apiClasses as Record<string, new (c: Configuration) => BaseApi>).map(([name, Cls]) => [
    name,
    new Cls(name === 'UserGroupsApi' ? apiConfigurationCsv : apiConfiguration),
  ]),
) as Clients;

const generated = operationDescriptors as Record<string, OperationDescriptor>;

// Describes an operation the frame itself calls. When the API description holds an operation of
// the same name, its descriptor is used, so the description stays the one source of paths.
export function op(
  operation: string,
  method: string,
  path: string,
  extra: Partial<Omit<OperationDescriptor, 'operation' | 'method' | 'path'>> = {},
): OperationDescriptor {
  return (
    generated[operation] ?? {
      operation,
      method,
      path,
      pathParams: [...path.matchAll(/\{(\w+)\}/g)].map((m) => m[1]),
      query: [],
      headers: [],
      required: [],
      body: 'none',
      response: 'json',
      ...extra,
    }
  );
}

export function call<T>(descriptor: OperationDescriptor, params?: Record<string, unknown>): Promise<T> {
  return callOperation(apiConfiguration, descriptor, params) as Promise<T>;
}
