// The Tarantool operations the area calls, through the generated client's descriptors, and the
// records they exchange.
import { operationDescriptors } from '../../../generated-sources/core/operations';
import { call } from '../../../lib/api/clients';
import type { OperationDescriptor } from '../../../lib/api/runtime';

export interface FieldDef {
  name?: string;
  type?: string;
  nullable?: boolean;
}

export interface Space {
  name?: string;
  tupleCount?: number;
  id?: number;
  engine?: string;
  fieldCount?: number;
  fieldDefs?: FieldDef[];
  indexes?: unknown;
  isSystem?: boolean;
  isTemp?: boolean;
  owner?: string;
}

export interface Tuple {
  values?: unknown[];
  formattedValues?: Record<string, unknown>;
}

export interface Queue {
  id?: number;
  name?: string;
  type?: string;
  spaceName?: string;
  options?: Record<string, unknown>;
}

export interface QueueReview {
  tasks?: Record<string, number>;
  calls?: Record<string, number>;
}

export interface Task {
  taskId?: number;
  state?: string;
  ttl?: number;
  ttr?: number;
  pri?: number;
  created?: number;
  utube?: string;
  data?: string;
  nextEvent?: number;
}

export const FIELD_TYPES = [
  'UNKNOWN',
  'UNSIGNED',
  'STRING',
  'INTEGER',
  'NUMBER',
  'BOOLEAN',
  'ARRAY',
  'MAP',
  'SCALAR',
  'ANY',
];
export const ENGINES = ['MEMTX', 'VINYL'];
export const QUEUE_TYPES = ['FIFO', 'FIFO_TTL', 'LIM_FIFO_TTL', 'UTUBE', 'UTUBE_TTL'];
export const TASK_ORDERS = ['NEWEST_FIRST', 'OLDEST_FIRST'];

type Name = keyof typeof operationDescriptors;
const run = <T>(name: Name, params: Record<string, unknown>) =>
  call<T>(operationDescriptors[name] as OperationDescriptor, params);

export const tarantoolApi = {
  getAllSpaces: (p: { brokerName: string; search?: string; page: number; perPage: number }) =>
    run<{ spaces?: Space[]; pageCount?: number }>('getAllSpaces', p),
  getSpace: (brokerName: string, spaceName: string) => run<Space>('getSpace', { brokerName, spaceName }),
  createSpace: (brokerName: string, spaceName: string, body: Record<string, unknown>) =>
    run<Space>('createSpace', { brokerName, spaceName, body }),
  deleteSpace: (brokerName: string, spaceName: string) => run<void>('deleteSpace', { brokerName, spaceName }),
  getTuples: (p: { brokerName: string; spaceName: string; search?: string; page?: number; perPage?: number }) =>
    run<{ tuples?: Tuple[]; pageCount?: number }>('getTuples', p),
  insertTuple: (brokerName: string, spaceName: string, values: unknown[]) =>
    run<Tuple>('insertTuple', { brokerName, spaceName, body: { values } }),
  deleteTuple: (brokerName: string, spaceName: string, body: { index: string; value: Record<string, unknown> }) =>
    run<void>('deleteTuple', { brokerName, spaceName, body }),
  getQueues: (p: { brokerName: string; search?: string; type?: string; page: number; perPage: number }) =>
    run<{ queues?: Queue[]; pageCount?: number }>('getQueues', p),
  getQueue: (brokerName: string, queueName: string) => run<Queue>('getTarantoolQueue', { brokerName, queueName }),
  getQueueReview: (brokerName: string, queueName: string) =>
    run<QueueReview>('getTarantoolQueueReview', { brokerName, queueName }),
  createQueue: (brokerName: string, queueName: string, type: string, options: Record<string, unknown>) =>
    run<Queue>('createTarantoolQueue', { brokerName, queueName, type, body: { options } }),
  deleteQueue: (brokerName: string, queueName: string) => run<void>('deleteTarantoolQueue', { brokerName, queueName }),
  getTasks: (p: {
    brokerName: string;
    queueName: string;
    search?: string;
    orderBy: string;
    page: number;
    perPage: number;
  }) => run<{ tasks?: Task[]; pageCount?: number }>('getQueueTasks', p),
  createTask: (brokerName: string, queueName: string, body: { data: string; options: Record<string, unknown> }) =>
    run<void>('createQueueTask', { brokerName, queueName, body }),
  buryTask: (brokerName: string, queueName: string, taskId: number) =>
    run<void>('buryQueueTask', { brokerName, queueName, taskId }),
  deleteTask: (brokerName: string, queueName: string, taskId: number) =>
    run<void>('deleteQueueTask', { brokerName, queueName, taskId }),
};
