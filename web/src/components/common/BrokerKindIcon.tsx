// A broker kind's icon: a small badge with the kind's letters in the kind's colour.
const KINDS: Record<string, { text: string; className: string }> = {
  KAFKA: { text: 'K', className: 'kafka' },
  ARTEMIS: { text: 'A', className: 'artemis' },
  RABBITMQ: { text: 'R', className: 'rabbitmq' },
  REDIS: { text: 'Rd', className: 'redis' },
  NATS: { text: 'N', className: 'nats' },
  ETCD: { text: 'E', className: 'etcd' },
  TARANTOOL: { text: 'T', className: 'tarantool' },
};

export function BrokerKindIcon({ kind }: { kind?: string }) {
  const k = KINDS[kind ?? ''] ?? { text: '?', className: 'unknown' };
  return (
    <span className={`vorn-kind-icon vorn-kind-${k.className}`} aria-hidden="true">
      {k.text}
    </span>
  );
}
