// Runs an operation of the generated client by its name, for the broker screens' own API objects.
import { operationDescriptors } from '../../generated-sources/core/operations';
import { call } from '../../lib/api/clients';
import type { OperationDescriptor } from '../../lib/api/runtime';

export interface Page<T> {
  items?: T[];
  pageCount?: number;
}

export type OperationName = keyof typeof operationDescriptors;

export const runOperation = <T>(name: OperationName, params?: Record<string, unknown>) =>
  call<T>(operationDescriptors[name] as OperationDescriptor, params);
