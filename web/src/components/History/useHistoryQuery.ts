// The address query of a history list: its defaults written when missing, the request rebuilt
// on every change, and the filter the form starts from.
import { useEffect, useMemo } from 'react';
import { useSearchParams } from 'react-router';
import { historyRequest, readHistoryFilter, withDefaults } from './historyQuery';

export function useHistoryQuery(defaults: Record<string, string>, withUnread = false) {
  const [params, setParams] = useSearchParams();
  const queryText = params.toString();
  const defaultsText = JSON.stringify(defaults);
  useEffect(() => {
    const next = withDefaults(params, JSON.parse(defaultsText) as Record<string, string>);
    if (next) setParams(next, { replace: true });
  }, [params, setParams, defaultsText]);
  const perPage = Number(defaults.perPage);
  const request = useMemo(
    () => historyRequest(new URLSearchParams(queryText), perPage, withUnread),
    [queryText, perPage, withUnread],
  );
  const filter = useMemo(() => readHistoryFilter(new URLSearchParams(queryText)), [queryText]);
  return { params, setParams, request, filter };
}
