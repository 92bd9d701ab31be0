// The field sets of the create and copy drawers, one per broker kind: where each list comes from,
// which field it depends on, and which queue (and parent) the chosen values name.
import { endpoints } from '../../lib/api/endpoints';

export const TEMPLATE_KINDS = ['KAFKA', 'NATS', 'RABBITMQ', 'REDIS', 'ARTEMIS'] as const;
export type TemplateKind = (typeof TEMPLATE_KINDS)[number];

export type TemplateFormValues = Record<string, string | undefined>;

export interface DependentField {
  name: string;
  label: string; // translation key
  dependsOn: string;
  searchable: boolean;
  load: (values: TemplateFormValues, search: string) => Promise<string[]>;
}

export interface KindForm {
  kind: TemplateKind;
  brokerLabel: string;
  brokers: () => Promise<string[]>;
  fields: DependentField[];
  target: (values: TemplateFormValues) => { queueName: string; parent?: string };
}

const names = (list: { name?: string }[] | undefined) => (list ?? []).map((e) => e.name ?? '').filter((n) => n !== '');

// The brokers of one kind that the statistics list.
async function brokersOf(kind: string): Promise<string[]> {
  const all = await endpoints.getBrokers();
  return names((all ?? []).filter((b) => b.type === kind));
}

const broker = (v: TemplateFormValues) => v.broker ?? '';

export const KIND_FORMS: Record<TemplateKind, KindForm> = {
  KAFKA: {
    kind: 'KAFKA',
    brokerLabel: 'templateDrawers.chooseBroker',
    brokers: async () => names(await endpoints.getKafkaBrokers()),
    fields: [
      {
        name: 'topic',
        label: 'templateDrawers.chooseTopic',
        dependsOn: 'broker',
        searchable: true,
        load: async (v, search) => names((await endpoints.getTopics(broker(v), search || undefined)).topics),
      },
    ],
    target: (v) => ({ queueName: v.topic ?? '' }),
  },
  ARTEMIS: {
    kind: 'ARTEMIS',
    brokerLabel: 'templateDrawers.chooseBroker',
    brokers: async () => names(await endpoints.getAllBrokers()),
    fields: [
      {
        name: 'address',
        label: 'templateDrawers.chooseAddress',
        dependsOn: 'broker',
        searchable: true,
        load: async (v, search) =>
          names((await endpoints.getAllBrokerAddresses(broker(v), search || undefined)).addresses),
      },
      {
        name: 'queue',
        label: 'templateDrawers.chooseQueue',
        dependsOn: 'address',
        searchable: false,
        load: async (v) => {
          const page = await endpoints.getAllBrokerAddresses(broker(v), v.address);
          return (page.addresses ?? []).find((a) => a.name === v.address)?.queueNames ?? [];
        },
      },
    ],
    target: (v) => ({ queueName: v.queue ?? '', parent: v.address }),
  },
  NATS: {
    kind: 'NATS',
    brokerLabel: 'templateDrawers.chooseBroker',
    brokers: () => brokersOf('NATS'),
    fields: [
      {
        name: 'stream',
        label: 'templateDrawers.chooseStream',
        dependsOn: 'broker',
        searchable: true,
        load: async (v, search) => names((await endpoints.getNatsStreams(broker(v), search || undefined)).items),
      },
    ],
    target: (v) => ({ queueName: v.stream ?? '' }),
  },
  RABBITMQ: {
    kind: 'RABBITMQ',
    brokerLabel: 'templateDrawers.chooseBroker',
    brokers: () => brokersOf('RABBITMQ'),
    fields: [
      {
        name: 'queue',
        label: 'templateDrawers.chooseQueue',
        dependsOn: 'broker',
        searchable: true,
        load: async (v, search) => names((await endpoints.getAllRabbitQueues(broker(v), search || undefined)).queues),
      },
    ],
    target: (v) => ({ queueName: v.queue ?? '' }),
  },
  REDIS: {
    kind: 'REDIS',
    brokerLabel: 'templateDrawers.chooseBroker',
    brokers: () => brokersOf('REDIS'),
    fields: [
      {
        name: 'stream',
        label: 'templateDrawers.chooseStream',
        dependsOn: 'broker',
        searchable: true,
        load: async (v, search) => names((await endpoints.getRedisStreams(broker(v), search || undefined)).items),
      },
      {
        name: 'group',
        label: 'templateDrawers.chooseGroup',
        dependsOn: 'stream',
        searchable: true,
        load: async (v, search) =>
          names((await endpoints.getRedisGroups(broker(v), v.stream ?? '', search || undefined)).items),
      },
    ],
    target: (v) => ({ queueName: v.group ?? '', parent: v.stream }),
  },
};

// The fields that follow `name` in the chain broker → first list → second list, which a change of
// `name` clears.
export function dependentsOf(form: KindForm, name: string): string[] {
  const out: string[] = [];
  let current = name;
  for (;;) {
    const next = form.fields.find((f) => f.dependsOn === current);
    if (!next) return out;
    out.push(next.name);
    current = next.name;
  }
}

// Every field filled, the name not blank after trimming.
export function templateFormValid(form: KindForm, values: TemplateFormValues): boolean {
  if ((values.name ?? '').trim() === '' || !values.broker) return false;
  return form.fields.every((f) => !!values[f.name]);
}

// The kinds the create drawer offers: those of the available brokers, in the drawer's order.
export function offeredKinds(brokerTypes: (string | undefined)[]): TemplateKind[] {
  const present = new Set(brokerTypes);
  return TEMPLATE_KINDS.filter((k) => present.has(k));
}
