// Rules of the node screens: the disk-usage rows, the partition tiles and the configuration
// search.
import type { BrokerStats, KafkaNode, NodeConfig } from '../kafkaApi';

export interface NodeRow {
  brokerId: number;
  segmentSize?: number;
  segmentCount?: number;
  port?: number;
  host?: string;
}

// One row per disk-usage entry, or, without any, one per node (size and count unknown).
export function nodeRows(stats: BrokerStats | undefined, nodes: KafkaNode[] | undefined): NodeRow[] {
  const node = (id: number) => nodes?.find((n) => n.id === id);
  const usage = stats?.diskUsage ?? [];
  const rows: NodeRow[] =
    usage.length > 0
      ? usage.map((u) => ({ brokerId: u.brokerId, segmentSize: u.segmentSize, segmentCount: u.segmentCount }))
      : (nodes ?? []).map((n) => ({ brokerId: n.id }));
  return rows.map((r) => ({ ...r, port: node(r.brokerId)?.port, host: node(r.brokerId)?.host }));
}

export type Tone = 'success' | 'error';

export function partitionTiles(s: BrokerStats) {
  const online = s.onlinePartitionCount ?? 0;
  const offline = s.offlinePartitionCount ?? 0;
  const inSync = s.inSyncReplicasCount ?? 0;
  const outOfSync = s.outOfSyncReplicasCount ?? 0;
  const urp = s.underReplicatedPartitionCount ?? 0;
  const allInSync = outOfSync === 0;
  return {
    online: { value: online, total: online + offline, tone: (offline > 0 ? 'error' : 'success') as Tone },
    urp: { value: urp, tone: (urp > 0 ? 'error' : undefined) as Tone | undefined },
    inSync: {
      value: allInSync ? inSync + outOfSync : inSync,
      total: inSync + outOfSync,
      tone: (allInSync ? 'success' : 'error') as Tone,
    },
    outOfSync,
  };
}

// Entries whose name holds the text, without regard to case; the broker's own dynamic
// settings first, the others in their order.
export function shownConfigs(configs: NodeConfig[] | undefined, search: string): NodeConfig[] {
  const text = search.toLowerCase();
  const found = (configs ?? []).filter((c) => c.name.toLowerCase().includes(text));
  const dynamic = (c: NodeConfig) => c.source === 'DYNAMIC_BROKER_CONFIG';
  return [...found.filter(dynamic), ...found.filter((c) => !dynamic(c))];
}
