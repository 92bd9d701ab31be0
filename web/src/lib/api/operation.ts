// Runs an operation of the API description by its name, with its path, query and body members.
import { operationDescriptors } from '../../generated-sources/core/operations';
import { call } from './clients';
import type { OperationDescriptor } from './runtime';

export type OperationName = keyof typeof operationDescriptors;

export function runOperation<T>(name: OperationName, params: Record<string, unknown> = {}): Promise<T> {
  return call<T>(operationDescriptors[name] as OperationDescriptor, params);
}

// Whether the backend offers the operation: one it answers "unimplemented" is shown disabled.
export function isOffered(name: OperationName): boolean {
  return (operationDescriptors[name] as OperationDescriptor).offered !== false;
}
