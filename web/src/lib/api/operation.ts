// Runs an operation of the API description by its name, with its path, query and body members.
import { operationDescriptors } from '../../generated-sources/core/operations';
import { call } from './clients';
import type { OperationDescriptor } from './runtime';

export type OperationName = keyof typeof operationDescriptors;

export function runOperation<T>(name: OperationName, params: Record<string, unknown> = {}): Promise<T> {
  return call<T>(operationDescriptors[name] as OperationDescriptor, params);
}
