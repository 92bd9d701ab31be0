// The application store keeps what is being edited locally; the server's data lives in the
// query cache (lib/api/queryClient.ts).
import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { createSlice, createStore, type Store } from './createStore';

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
  params: ParamsState;
}

export function createAppStore(): Store<AppState> {
  return createStore<AppState>({
    params: paramsSlice,
  });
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
