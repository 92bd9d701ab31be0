// A small application store: named slices, each with a reducer; actions are plain objects
// {type: "slice/action", payload}. Components read it through useSyncExternalStore.

export interface Action<P = unknown> {
  type: string;
  payload: P;
}

type CaseReducer<S, P> = (state: S, payload: P) => S;

export interface Slice<S, R extends Record<string, CaseReducer<S, never>>> {
  name: string;
  initialState: S;
  reduce(state: S, action: Action): S;
  actions: { [K in keyof R]: R[K] extends CaseReducer<S, infer P> ? (payload: P) => Action<P> : never };
}

export function createSlice<S, R extends Record<string, CaseReducer<S, never>>>(
  name: string,
  initialState: S,
  reducers: R,
): Slice<S, R> {
  const actions = Object.fromEntries(
    Object.keys(reducers).map((key) => [key, (payload: unknown) => ({ type: `${name}/${key}`, payload })]),
  ) as Slice<S, R>['actions'];
  return {
    name,
    initialState,
    actions,
    reduce(state, action) {
      const [sliceName, key] = action.type.split('/');
      if (sliceName !== name || !(key in reducers)) return state;
      return (reducers[key] as CaseReducer<S, unknown>)(state, action.payload);
    },
  };
}

export interface Store<S> {
  getState(): S;
  dispatch(action: Action): void;
  subscribe(listener: () => void): () => void;
}

// Every dispatched action also passes through the extra reducers (used by the request-status
// slice, which follows every asynchronous action of every slice).
export function createStore<S extends Record<string, unknown>>(slices: {
  [K in keyof S]: { reduce(state: S[K], action: Action): S[K]; initialState: S[K] };
}): Store<S> {
  let state = Object.fromEntries(
    Object.entries(slices).map(([k, s]) => [k, (s as { initialState: unknown }).initialState]),
  ) as S;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    dispatch(action) {
      let changed = false;
      const next = { ...state };
      for (const key of Object.keys(slices) as (keyof S)[]) {
        const reduced = slices[key].reduce(state[key], action);
        if (reduced !== state[key]) {
          next[key] = reduced;
          changed = true;
        }
      }
      if (changed) {
        state = next;
        listeners.forEach((l) => l());
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
