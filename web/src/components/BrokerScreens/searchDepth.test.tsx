// The search depth typed into a message table's bar reaches the address and the user's settings
// once typing has settled: only the last of quick changes, none after the screen has gone.
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettledSearchDepth } from './searchDepth';

const updateSettings = vi.fn(async (_settings: unknown) => {});
vi.mock('../../contexts/settings', () => ({
  useSettings: () => ({
    searchSettings: { rabbitSearchSettings: { seekDirectionSecond: 'OLDEST_FIRST' } },
    updateSettings,
  }),
}));

const wrapper = ({ children }: { children: ReactNode }) => (
  <MemoryRouter initialEntries={['/messages?page=2']}>{children}</MemoryRouter>
);

describe('the settled search depth', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    updateSettings.mockClear();
  });

  it.each([
    ['one change', [['300', 0]], '?page=2&searchDepth=300', [300]],
    [
      'quick changes: the last',
      [
        ['3', 0],
        ['30', 200],
        ['300', 200],
      ],
      '?page=2&searchDepth=300',
      [300],
    ],
    [
      'changes apart: each',
      [
        ['3', 0],
        ['30', 600],
      ],
      '?page=2&searchDepth=30',
      [3, 30],
    ],
  ] as const)('%s', (_, typed, search, saved) => {
    const { result } = renderHook(() => ({ write: useSettledSearchDepth(), at: useLocation().search }), { wrapper });
    for (const [depth, after] of typed) {
      act(() => void vi.advanceTimersByTime(after));
      act(() => result.current.write(depth));
    }
    act(() => void vi.advanceTimersByTime(499));
    expect(updateSettings).toHaveBeenCalledTimes(saved.length - 1);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.at).toBe(search);
    expect(updateSettings.mock.calls.map(([s]) => s)).toEqual(
      saved.map((searchDepth) => ({
        searchSettings: { rabbitSearchSettings: { seekDirectionSecond: 'OLDEST_FIRST' }, searchDepth },
      })),
    );
  });

  it('drops a write still waiting when the screen goes', () => {
    const { result, unmount } = renderHook(() => useSettledSearchDepth(), { wrapper });
    act(() => result.current('300'));
    unmount();
    act(() => void vi.advanceTimersByTime(1000));
    expect(updateSettings).not.toHaveBeenCalled();
  });
});
