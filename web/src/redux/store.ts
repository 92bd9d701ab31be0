import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { failureRecord, reportError, type FailureRecord } from '../lib/api/errors';
import { createSlice, createStore, type Action, type Store } from './createStore';

// ----- request-status slice: "pending" | "fulfilled" | "rejected" per asynchronous action ----

export type RequestStatus = 'pending' | 'fulfilled' | 'rejected';

export const requestStatusSlice = createSlice('requestStatus', {} as Record<string, RequestStatus>, {
  set: (state, p: { name: string; status: RequestStatus }) => ({ ...state, [p.name]: p.status }),
  remove: (state, name: string) => {
    if (!(name in state)) return state;
    const next = { ...state };
    delete next[name];
    return next;
  },
});

// ----- topic-messages slice (the Kafka message screens fill it) -------------------------------

export interface TopicMessagesState {
  messages: unknown[];
  selectedKey: string | null;
}

export const topicMessagesSlice = createSlice(
  'topicMessages',
  { messages: [], selectedKey: null } as TopicMessagesState,
  {
    setMessages: (state, messages: unknown[]) => ({ ...state, messages }),
    select: (state, selectedKey: string | null) => ({ ...state, selectedKey }),
    clear: () => ({ messages: [], selectedKey: null }),
  },
);

// ----- consumer-groups slice (the Kafka consumer-group screens fill it) -----------------------

export interface ConsumerGroupsState {
  groups: unknown[];
  // Group details keyed by "cluster/group id".
  details: Record<string, unknown>;
}

export const consumerGroupsSlice = createSlice('consumerGroups', { groups: [], details: {} } as ConsumerGroupsState, {
  setGroups: (state, groups: unknown[]) => ({ ...state, groups }),
  setDetails: (state, p: { key: string; details: unknown }) => ({
    ...state,
    details: { ...state.details, [p.key]: p.details },
  }),
});

// ----- parameter slice: message, template and request parameters with their indices ----------

export interface LocalParameter {
  key: string;
  value: { type?: string; value?: string; [key: string]: unknown };
}

export interface ParamsState {
  messageParams: LocalParameter[];
  templateParams: LocalParameter[];
  requestParams: LocalParameter[];
  messageIndex: number;
  templateIndex: number;
  requestIndex: number;
}

type ParamGroup = 'message' | 'template' | 'request';

export const paramsSlice = createSlice(
  'params',
  {
    messageParams: [],
    templateParams: [],
    requestParams: [],
    messageIndex: 0,
    templateIndex: 0,
    requestIndex: 0,
  } as ParamsState,
  {
    setParams: (state, p: { group: ParamGroup; params: LocalParameter[] }) => ({
      ...state,
      [`${p.group}Params`]: p.params,
    }),
    setIndex: (state, p: { group: ParamGroup; index: number }) => ({ ...state, [`${p.group}Index`]: p.index }),
    reset: (state, group: ParamGroup) => ({ ...state, [`${group}Params`]: [], [`${group}Index`]: 0 }),
  },
);

export interface AppState extends Record<string, unknown> {
  requestStatus: Record<string, RequestStatus>;
  topicMessages: TopicMessagesState;
  consumerGroups: ConsumerGroupsState;
  params: ParamsState;
}

export function createAppStore(): Store<AppState> {
  return createStore<AppState>({
    requestStatus: requestStatusSlice,
    topicMessages: topicMessagesSlice,
    consumerGroups: consumerGroupsSlice,
    params: paramsSlice,
  });
}

// An asynchronous store action: its state is kept under its name; a failure is reported like
// any request failure and rejects with the failure record.
export function createAsyncAction<A extends unknown[], R>(
  name: string,
  run: (dispatch: (a: Action) => void, ...args: A) => Promise<R>,
) {
  return async (store: Store<AppState>, ...args: A): Promise<R> => {
    const setStatus = (status: RequestStatus) => store.dispatch(requestStatusSlice.actions.set({ name, status }));
    setStatus('pending');
    try {
      const result = await run(store.dispatch, ...args);
      setStatus('fulfilled');
      return result;
    } catch (error) {
      setStatus('rejected');
      void reportError(error);
      const record: FailureRecord = await failureRecord(error);
      throw record;
    }
  };
}

const StoreContext = createContext<Store<AppState> | null>(null);

export function StoreProvider({ store, children }: { store: Store<AppState>; children: ReactNode }) {
  return createElement(StoreContext.Provider, { value: store }, children);
}

export function useAppStore(): Store<AppState> {
  const store = useContext(StoreContext);
  if (!store) throw new Error('the application store is missing');
  return store;
}

export function useAppSelector<T>(selector: (state: AppState) => T): T {
  const store = useAppStore();
  return useSyncExternalStore(store.subscribe, () => selector(store.getState()));
}

export function useAppDispatch() {
  return useAppStore().dispatch;
}
