// The REST page's operations, run through the generated client's descriptors.
import { operationDescriptors } from '../../generated-sources/core/operations';
import { call } from '../../lib/api/clients';
import type { OperationDescriptor } from '../../lib/api/runtime';
import { exportFormat, type Authorization, type ExchangeType, type KeyValueRow, type RequestBody } from './restLogic';

export interface ShortUser {
  id?: number;
  login?: string;
  smallImageLink?: string;
}

export interface TreeItem {
  type?: 'FOLDER' | 'REQUEST';
  id: number;
  name?: string;
  collection?: number;
  method?: string;
  internal?: boolean;
  hasSavedResponses?: boolean;
  description?: string;
  created?: string;
}

export interface Collection {
  id: number;
  name?: string;
  description?: string;
  author?: ShortUser;
  created?: string;
  favorite?: boolean;
  empty?: boolean;
  content?: TreeItem[];
}

export interface Answer {
  body?: string;
  headers?: Record<string, string>;
  size?: number;
  duration?: number;
  status?: number;
  url?: string;
  scripts?: { pre?: ScriptRun; post?: ScriptRun };
}

export interface ScriptRun {
  enabled?: boolean;
  result?: { logs?: string[]; error?: string };
}

export interface HttpRequest {
  id?: number;
  name?: string;
  type: 'REQUEST';
  url?: string;
  method?: string;
  httpParams?: KeyValueRow[];
  headers?: KeyValueRow[];
  authorization?: Authorization & Record<string, string | undefined>;
  body?: RequestBody;
  settings?: Record<string, unknown>;
  scripts?: {
    pre?: { enabled?: boolean; scriptContent?: string };
    post?: { enabled?: boolean; scriptContent?: string };
  };
  params?: unknown[];
  internal?: boolean;
  path?: string;
  updated?: string;
  author?: ShortUser;
  hasSavedResponses?: boolean;
}

export interface StoredResponse {
  id: number;
  name?: string;
  request?: HttpRequest;
  response?: Answer;
}

type Name = keyof typeof operationDescriptors;
const run = <T>(name: Name, params?: Record<string, unknown>) =>
  call<T>(operationDescriptors[name] as OperationDescriptor, params);

export const restApi = {
  getCollections: () => run<Collection[]>('getCollections'),
  createCollection: (name: string) => run<Collection>('createCollection', { body: { name } }),
  updateCollection: (body: { id: number; name?: string; description?: string }) =>
    run<Collection>('updateCollection', { body }),
  deleteCollection: (id: number, forceDelete?: boolean) => run<void>('deleteCollection', { id, forceDelete }),
  // The document comes back as the backend wrote it (JSON or YAML text).
  exportCollection: (id: number, type: ExchangeType) =>
    call<string>(
      { ...(operationDescriptors.exportCollection as OperationDescriptor), response: 'text' },
      { id, type, format: exportFormat(type) },
    ),
  folderContent: (collectionId: number, folderId: number, showInternal: boolean) =>
    run<TreeItem[]>('getFolderContentV1', { collectionId, folderId, showInternal: showInternal ? true : undefined }),
  createFolder: (collectionId: number, parentId?: number) =>
    run<TreeItem>('createFolderV1', { collectionId, parentId }),
  renameFolder: (collectionId: number, folderId: number, targetName: string) =>
    run<void>('renameFolder', { collectionId, folderId, targetName }),
  describeFolder: (collectionId: number, folderId: number, description: string) =>
    run<void>('addFolderDescription', { collectionId, folderId, description }),
  duplicateFolder: (collectionId: number, sourceFolderId: number) =>
    run<void>('duplicateFolder', { collectionId, sourceFolderId }),
  deleteFolder: (collectionId: number, folderId: number, forceDelete: boolean) =>
    run<void>('deleteFolder', { collectionId, folderId, forceDelete }),
  moveFolder: (collectionId: number, folderId: number, targetParentId?: number) =>
    run<void>('moveFolderV1', { collectionId, folderId, targetParentId }),
  moveRequest: (id: number, collectionId: number, targetParentId?: number) =>
    run<void>('moveRequestByIdV1', { id, collectionId, targetParentId }),
  addRequest: (collectionId: number, parentId?: number) =>
    run<HttpRequest>('addRequestV1', { collectionId, parentId, body: { name: 'New request', type: 'REQUEST' } }),
  getRequest: (id: number) => run<HttpRequest>('getRequestById', { id }),
  updateRequest: (body: HttpRequest) => run<HttpRequest>('updateRequest', { body }),
  copyRequest: (requestId: number) => run<void>('copyRequest', { requestId }),
  deleteRequest: (id: number) => run<void>('deleteRequestById', { id }),
  sendMultiple: (iterations: number, delay: string, body: HttpRequest) =>
    run<Answer[]>('sendRequestMultiple', { iterations, delay: delay === '' ? undefined : delay, body }),
  sendRequest: (body: HttpRequest) => run<Answer>('sendRequest', { body }),
  responses: (requestId: number) => run<{ id: number; name?: string }[]>('getAllResponses', { requestId }),
  getResponse: (responseId: number) => run<StoredResponse>('getResponse', { responseId }),
  saveResponse: (requestId: number, body: Record<string, unknown>) => run<unknown>('saveResponse', { requestId, body }),
  updateResponse: (responseId: number, body: StoredResponse) => run<unknown>('updateResponse', { responseId, body }),
  favorite: (c: Collection, on: boolean) =>
    run<void>(on ? 'addFavorite' : 'deleteFavorite', {
      resourceName: c.name,
      resourcePath: String(c.id),
      type: 'COLLECTION',
    }),
  deleteResponse: (responseId: number) => run<void>('deleteResponse', { responseId }),
};
