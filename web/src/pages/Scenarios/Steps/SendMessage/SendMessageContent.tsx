// The send step: broker, queue and template chosen among the templated queues of the enabled
// brokers; the template opened in its drawer and a new template added for the chosen queue. A
// stored template whose broker is not enabled marks the step unavailable: its choices stay, its
// selects are locked and its template can only be viewed.
import { Button, Flex, Tag } from 'antd';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AddTemplateModal } from '../../../../components/Templates/TemplatesList';
import { hasPermission } from '../../../../components/permissions/permissions';
import { endpoints } from '../../../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import type { StepContentProps } from '../../Designer/stepContract';
import { EditorButton } from '../common/EditorButton';
import { StepSelect } from '../common/StepSelect';
import type { StepOption } from '../common/stepSelectLogic';
import {
  brokerUnavailable,
  templatedBrokerKind,
  templatedBrokers,
  templatedQueuesOf,
  useTemplatedQueues,
} from '../common/templatedQueues';
import { UnavailableMark } from '../common/UnavailableMark';
import { TemplateDrawer } from './TemplateDrawer';

// The queue's parent (Artemis address, Redis stream) is part of the queue for these kinds.
const PARENT_KINDS = new Set(['ARTEMIS', 'REDIS']);

interface Chosen {
  broker?: string;
  queue?: string;
  parent?: string;
}

export const queueKey = (name: string, parent?: string) => JSON.stringify([parent ?? '', name]);

export function SendMessageContent({ data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const templateId = typeof data.templateHeaderId === 'number' ? data.templateHeaderId : undefined;
  const queues = useTemplatedQueues();
  const stored = useEndpointQuery('getTemplate', [templateId ?? 0], { enabled: templateId !== undefined });
  const [chosen, setChosen] = useState<Chosen>({});
  const [drawer, setDrawer] = useState(false);
  const [adding, setAdding] = useState(false);

  // A stored template fills broker, queue and parent once it has loaded.
  const filledFor = useRef<number>(undefined);
  useEffect(() => {
    const q = stored.data?.queue;
    if (!q || templateId === undefined || filledFor.current === templateId) return;
    filledFor.current = templateId;
    setChosen({ broker: q.brokerName, queue: q.name, parent: q.parent });
  }, [stored.data, templateId]);

  const storedQueue = stored.data?.queue;
  const kind =
    templatedBrokerKind(queues.data, chosen.broker) ??
    (storedQueue?.brokerName === chosen.broker ? storedQueue?.brokerType : undefined);
  const unavailable = brokerUnavailable(queues.data, chosen.broker);
  const locked = readOnly || unavailable;
  const parent = kind && PARENT_KINDS.has(kind) ? chosen.parent : undefined;

  const brokerOptions: StepOption<string>[] = templatedBrokers(queues.data).map((b) => ({ value: b, label: b }));
  const queueOptions: StepOption<string>[] = templatedQueuesOf(queues.data, chosen.broker).map((q) => ({
    value: queueKey(q.name ?? '', q.parent),
    text: q.parent ? `${q.parent} / ${q.name}` : q.name,
    label: q.parent ? `${q.parent} / ${q.name}` : (q.name ?? ''),
    data: q,
  }));
  const chosenQueue = chosen.queue !== undefined ? queueKey(chosen.queue, chosen.parent) : undefined;
  const queueLabel = chosen.queue && (chosen.parent ? `${chosen.parent} / ${chosen.queue}` : chosen.queue);

  const headers = useEndpointQuery(
    'getTemplateHeaders',
    [
      {
        brokerName: chosen.broker ?? '',
        queueName: chosen.queue ?? '',
        brokerType: kind,
        ...(parent ? { queueParent: parent } : {}),
        showInternal: true,
      },
    ],
    { enabled: !!chosen.broker && !!chosen.queue && !!kind, placeholderData: (prev) => prev },
  );
  const templateOptions: StepOption<number>[] = useMemo(
    () =>
      (headers.data ?? [])
        .filter((h) => h.id !== undefined)
        .map((h) => ({
          value: h.id!,
          text: h.name ?? '',
          label: (
            <Flex gap={6} align="center">
              <span>{h.name}</span>
              {h.internal && <Tag style={{ marginInlineEnd: 0 }}>{t('scenarioSteps.send.internalTag')}</Tag>}
            </Flex>
          ),
        })),
    [headers.data, t],
  );

  const add = useApiMutation(
    (templateName: string) =>
      endpoints.addTemplate({
        brokerName: chosen.broker ?? '',
        queueName: chosen.queue ?? '',
        brokerType: kind,
        templateName,
        ...(parent ? { parent } : {}),
      }),
    ['getTemplateHeaders', 'getAllTemplateHeaders', 'getAllTemplatedQueues'],
    { onSuccess: () => toast.success(t('templatesArea.added')) },
  );

  const chooseBroker = (broker: string | undefined) => {
    if (broker === chosen.broker) return;
    setChosen({ broker });
    if (templateId !== undefined) update({ templateHeaderId: null });
  };
  const chooseQueue = (_key: string | undefined, option?: StepOption<string>) => {
    const q = option?.data as { name?: string; parent?: string } | undefined;
    setChosen((c) => ({ broker: c.broker, queue: q?.name, parent: q?.parent }));
  };

  return (
    <>
      <StepSelect<string>
        label={t('scenarioSteps.common.chooseBroker')}
        value={chosen.broker}
        options={brokerOptions}
        loading={queues.isFetching}
        storedDisabled={unavailable}
        disabled={locked}
        extra={unavailable ? <UnavailableMark /> : undefined}
        onChange={chooseBroker}
      />
      {chosen.broker && (
        <StepSelect<string>
          label={t('scenarioSteps.common.chooseQueue')}
          value={chosenQueue}
          storedLabel={queueLabel}
          storedDisabled={unavailable}
          options={queueOptions}
          loading={queues.isFetching}
          disabled={locked}
          onChange={chooseQueue}
        />
      )}
      {chosen.broker && chosen.queue && (
        <StepSelect<number>
          label={t('scenarioSteps.send.chooseTemplate')}
          value={templateId}
          storedLabel={stored.data?.name}
          options={templateOptions}
          loading={headers.isFetching}
          disabled={locked}
          onChange={(id) => update({ templateHeaderId: id ?? null })}
        />
      )}
      <Flex vertical>
        <EditorButton
          title={locked ? t('scenarioSteps.send.viewTemplate') : t('scenarioSteps.send.editTemplate')}
          disabled={templateId === undefined || !stored.data}
          onClick={() => setDrawer(true)}
        />
        {hasPermission('canCreateTemplate') && !readOnly && (
          <Button
            size="small"
            className="nodrag"
            disabled={!chosen.queue || !kind || unavailable}
            onClick={() => setAdding(true)}
          >
            {t('scenarioSteps.send.addTemplate')}
          </Button>
        )}
      </Flex>
      <TemplateDrawer
        open={drawer}
        templateId={templateId}
        template={stored.data}
        target={{
          broker: storedQueue?.brokerName ?? chosen.broker ?? '',
          queue: storedQueue?.name ?? chosen.queue ?? '',
          parent: storedQueue?.parent ?? parent,
          kind: storedQueue?.brokerType ?? kind ?? '',
        }}
        readOnly={locked}
        onCopied={(id) => update({ templateHeaderId: id })}
        onClose={() => setDrawer(false)}
      />
      <AddTemplateModal open={adding} onClose={() => setAdding(false)} onConfirm={(name) => add.mutate(name)} />
    </>
  );
}
