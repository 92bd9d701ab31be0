import { describe, expect, it, vi } from 'vitest';
import { createAppStore, paramsSlice } from './store';

describe('application store', () => {
  it('notifies subscribers only when a slice changes', () => {
    const store = createAppStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.dispatch({ type: 'unknown/action', payload: null });
    expect(listener).not.toHaveBeenCalled();
    store.dispatch(
      paramsSlice.actions.setParams({
        group: 'template',
        params: [{ key: 'id', value: { type: 'DEFAULT', value: '1' } }],
      }),
    );
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getState().params.templateParams).toHaveLength(1);
    store.dispatch(paramsSlice.actions.reset('template'));
    expect(store.getState().params.templateParams).toEqual([]);
  });
});
