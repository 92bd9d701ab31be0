import { describe, expect, it, vi } from 'vitest';
import { ResponseError } from '../lib/api/runtime';
import { toast } from '../lib/toast';
import { createAsyncAction, createAppStore, paramsSlice, requestStatusSlice } from './store';

describe('application store', () => {
  it('tracks an asynchronous action as pending, then fulfilled', async () => {
    const store = createAppStore();
    let release!: (v: number) => void;
    const action = createAsyncAction('loadThing', () => new Promise<number>((r) => (release = r)));
    const running = action(store);
    expect(store.getState().requestStatus.loadThing).toBe('pending');
    release(7);
    await expect(running).resolves.toBe(7);
    expect(store.getState().requestStatus.loadThing).toBe('fulfilled');
    store.dispatch(requestStatusSlice.actions.remove('loadThing'));
    expect(store.getState().requestStatus).toEqual({});
  });

  it('a failed action is reported and rejects with the failure record', async () => {
    const store = createAppStore();
    const shown: unknown[] = [];
    const off = toast.subscribe((m) => shown.push(m));
    const response = new Response(JSON.stringify({ message: 'broker not found' }), {
      status: 404,
      statusText: 'Not Found',
    });
    Object.defineProperty(response, 'url', { value: 'http://localhost:21820/core/brokers/x' });
    const action = createAsyncAction('loadBroker', async () => {
      throw new ResponseError(response);
    });
    await expect(action(store)).rejects.toEqual({
      status: 404,
      statusText: 'Not Found',
      url: 'http://localhost:21820/core/brokers/x',
      message: 'broker not found',
    });
    expect(store.getState().requestStatus.loadBroker).toBe('rejected');
    await vi.waitFor(() => expect(shown).toHaveLength(1));
    expect(shown[0]).toMatchObject({ kind: 'error', title: '404 Not Found', text: 'broker not found' });
    off();
  });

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
