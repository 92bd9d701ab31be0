// The brokers and queues that hold templates, as the send and read steps offer them: only the
// entries whose broker is enabled (the "active" ones).
import { useQuery } from '@tanstack/react-query';
import { runOperation } from '../../../../components/BrokerScreens/api';
import type { TemplateQueue } from '../../../../lib/api/endpoints';

export interface TemplatedQueues {
  active?: TemplateQueue[];
  inactive?: TemplateQueue[];
}

// The distinct broker names of the active entries, sorted.
export function templatedBrokers(queues: TemplatedQueues | undefined): string[] {
  const names = new Set<string>();
  for (const q of queues?.active ?? []) if (q.brokerName) names.add(q.brokerName);
  return [...names].sort((a, b) => a.localeCompare(b));
}

// The active entries of one broker, each queue (with its parent) once, sorted by name.
export function templatedQueuesOf(
  queues: TemplatedQueues | undefined,
  broker: string | null | undefined,
): TemplateQueue[] {
  if (!broker) return [];
  const seen = new Set<string>();
  const out: TemplateQueue[] = [];
  for (const q of queues?.active ?? []) {
    if (q.brokerName !== broker || !q.name) continue;
    const key = `${q.parent ?? ''}\u0000${q.name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(q);
  }
  return out.sort(
    (a, b) => (a.name ?? '').localeCompare(b.name ?? '') || (a.parent ?? '').localeCompare(b.parent ?? ''),
  );
}

// The kind of a broker among the active entries.
export function templatedBrokerKind(queues: TemplatedQueues | undefined, broker: string | null | undefined) {
  return (queues?.active ?? []).find((q) => q.brokerName === broker)?.brokerType;
}

// Whether a stored broker is offered: a broker that is not among the active ones makes the step
// unavailable.
export function brokerUnavailable(queues: TemplatedQueues | undefined, broker: string | null | undefined): boolean {
  if (!broker || !queues) return false;
  return !templatedBrokers(queues).includes(broker);
}

export function useTemplatedQueues() {
  return useQuery<TemplatedQueues>({
    queryKey: ['getAllTemplatedQueues'],
    queryFn: () => runOperation<TemplatedQueues>('getAllTemplatedQueues'),
  });
}
