// What the NATS forms offer and send: the typed members of stream and consumer settings, the
// fixed settings of a new stream, and the review's limits.
import type { ParamDef } from '../../../components/BrokerScreens/paramEditorLogic';
import { MISSING_VALUE } from '../../../lib/utils/format';
import type { NatsConfig } from './natsApi';

const text: ParamDef = { kind: 'text' };
const number: ParamDef = { kind: 'number' };
const yesNo: ParamDef = { kind: 'boolean' };
const date: ParamDef = { kind: 'date' };
const choice = (...options: string[]): ParamDef => ({ kind: 'choice', options });

// The offered members of the stream and consumer forms, in their order.
export const NATS_PARAM_DEFS: Record<string, ParamDef> = {
  durable: text,
  ackWait: text,
  maxDeliver: number,
  maxAckPending: number,
  maxPullWaiting: number,
  maxExpires: text,
  memStorage: yesNo,
  filterSubject: text,
  startTime: date,
  startSequence: number,
  bitsPerSecond: number,
  maxBytes: number,
  maxBatch: number,
  numReplicas: number,
  headersOnly: yesNo,
  inactiveThreshold: text,
  deliverPolicy: choice('all', 'last', 'new', 'by_start_sequence', 'by_start_time', 'last_per_subject'),
  ackPolicy: choice('none', 'all', 'explicit'),
  replayPolicy: choice('instant', 'original'),
  denyDelete: yesNo,
  denyPurge: yesNo,
  allowRollup: yesNo,
  rePublish: { kind: 'object', fields: { source: text, destination: text, headersOnly: yesNo } },
  allowDirect: yesNo,
  mirrorDirect: yesNo,
  discardNewPerSubject: yesNo,
  compression: choice('none', 's2'),
  firstSeq: number,
  subjectTransform: { kind: 'object', fields: { source: text, destination: text } },
  maxAge: text,
  maxMsgs: number,
  maxMsgSize: number,
  maxConsumers: number,
  noAck: yesNo,
  duplicateWindow: text,
  placement: { kind: 'object', fields: { cluster: text, tags: { kind: 'list' } } },
  maxMsgsPerSubject: number,
  sealed: yesNo,
  replicas: number,
  sources: { kind: 'list' },
  consumerLimits: { kind: 'object', fields: { inactiveThreshold: text, maxAckPending: number } },
  mirror: { kind: 'object', fields: { name: text, startSeq: number, startTime: date, filterSubject: text } },
  retentionPolicy: choice('limits', 'interest', 'workqueue'),
  discardPolicy: choice('new', 'old'),
  storageType: choice('memory', 'file'),
};

export const NATS_PARAM_KEYS = Object.keys(NATS_PARAM_DEFS);

// Every new stream starts with these, whatever the typed editor holds.
export const NEW_STREAM_SETTINGS = {
  denyDelete: false,
  denyPurge: false,
  allowRollup: false,
  allowDirect: true,
  maxMsgs: -1,
  maxConsumers: -1,
  noAck: false,
  firstSeq: 1,
} as const;

// The creation request: the name and subjects of the form with the fixed settings only.
export function streamCreateBody(form: { name: string; config: NatsConfig }): { name: string; config: NatsConfig } {
  const name = form.name.trim();
  const subjects = (form.config.subjects ?? []).map((s) => s.trim()).filter((s) => s !== '');
  return { name, config: { name, subjects, ...NEW_STREAM_SETTINGS } };
}

// The editor's initial object of a stream: its config without the subjects.
export function editorInitial(config: NatsConfig | undefined): Record<string, unknown> {
  if (!config) return {};
  const { subjects: _subjects, ...rest } = config;
  return rest;
}

// A review limit: -1 reads "no limit".
export function limitText(value: unknown, unlimited: string): string {
  if (value === -1 || value === '-1') return unlimited;
  if (value === null || value === undefined || value === '') return MISSING_VALUE;
  return String(value);
}

// The share link of a message: only one with a stream sequence has one.
export function shareLink(brokerName: string, streamName: string, seq: number | undefined): string | undefined {
  if (seq === undefined || seq === null) return undefined;
  const q = new URLSearchParams({ brokerName, streamName, seq: String(seq) });
  return `/sharedMessage?${q.toString()}`;
}
