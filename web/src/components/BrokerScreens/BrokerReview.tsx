// What a broker's overview reads: the broker named by its route, its review (the answer, empty
// until it comes, and its members as text) and its settings tab.
import { useParams } from 'react-router';
import { useOp, type OperationName } from './queueApi';
import { ConfigTable, reviewText } from './QueueParts';

type Rec = Record<string, unknown>;

// The broker's name from the route parameter `param`; empty outside such a route.
export function useRouteBroker(param: string) {
  return useParams()[param] ?? '';
}

export function useBrokerReview(cacheKey: string, op: OperationName, broker: string) {
  const q = useOp<Rec>([cacheKey], op, { brokerName: broker });
  const r = q.data ?? {};
  return { r, n: reviewText(r), loading: q.isLoading };
}

// The broker's configuration as one searchable table.
export function BrokerSettings({ broker, cacheKey, op }: { broker: string; cacheKey: string; op: OperationName }) {
  const q = useOp<Rec>([cacheKey], op, { brokerName: broker });
  return <ConfigTable data={q.data} searchable loading={q.isLoading} />;
}
