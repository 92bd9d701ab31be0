// The search depth typed into a message table's bar: once typing has settled for half a second it
// is written to the address ("searchDepth") and saved as the user's setting. A write still waiting
// when the screen goes is dropped.
import { useEffect, useRef } from 'react';
import { useSearchParams } from 'react-router';
import { useSettings } from '../../contexts/settings';

export function useSettledSearchDepth() {
  const { searchSettings, updateSettings } = useSettings();
  const [, setParams] = useSearchParams();
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (depth: string) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setParams((cur) => {
        const next = new URLSearchParams(cur);
        next.set('searchDepth', depth);
        return next;
      });
      void updateSettings({ searchSettings: { ...searchSettings, searchDepth: Number(depth) } });
    }, 500);
  };
}
