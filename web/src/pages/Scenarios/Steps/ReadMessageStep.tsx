// The read-message step's content: the broker, the selects of its kind, and the editors of the
// search rule and the bindings, which wait until the selection is complete.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useEndpointQuery } from '../../../lib/api/queryClient';
import type { StepContentProps } from '../Designer/stepContract';
import { EditorButton, FieldEditorDrawer, fieldText } from './common/EditorButton';
import { StepSelect } from './common/StepSelect';
import { brokerUnavailable, templatedBrokerKind, templatedBrokers, useTemplatedQueues } from './common/templatedQueues';
import { UnavailableMark } from './common/UnavailableMark';
import { HelpCode } from './stepForms/drawerForm';
import {
  chooseBroker,
  chooseMember,
  fieldReady,
  fieldsOf,
  pageReader,
  selectionComplete,
  type QueueSelector,
} from './ReadMessageSelectors';

function RegexHelp() {
  const { t } = useTranslation();
  return (
    <div>
      <p>{t('scenarioReadStep.regexHelp.intro')}</p>
      <p>{t('scenarioReadStep.regexHelp.examples')}</p>
      <ul style={{ fontFamily: "'Roboto Mono Variable', ui-monospace, monospace" }}>
        <li>{t('scenarioReadStep.regexHelp.any')}</li>
        <li>{t('scenarioReadStep.regexHelp.header')}</li>
        <li>{t('scenarioReadStep.regexHelp.variable')}</li>
      </ul>
    </div>
  );
}

const BINDINGS_EXAMPLE = `{
  "type": "ORDER_CREATED",
  "order": {
    "id": "%{orderId}",
    "customer": { "email": "%{email}" }
  }
}`;

function BindingsHelp() {
  const { t } = useTranslation();
  return (
    <div>
      <p>{t('scenarioReadStep.bindingsHelp.intro')}</p>
      <p>{t('scenarioReadStep.bindingsHelp.conditions')}</p>
      <p>{t('scenarioReadStep.bindingsHelp.example')}</p>
      <HelpCode>{BINDINGS_EXAMPLE}</HelpCode>
    </div>
  );
}

export function ReadMessageStep({ nodeId, data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const [drawer, setDrawer] = useState<'regex' | 'bindings' | null>(null);
  const selector: QueueSelector = {
    brokerName: null,
    brokerType: null,
    ...((data.queueSelector as QueueSelector | null | undefined) ?? {}),
  };
  const queues = useTemplatedQueues();
  const brokers = useEndpointQuery('getBrokers', [], { meta: { silent: true } });
  const unavailable = brokerUnavailable(queues.data, selector.brokerName);
  const locked = readOnly || unavailable;
  const complete = selectionComplete(selector);
  const setSelector = (next: QueueSelector) => update({ queueSelector: next });
  const kindOf = (name: string) =>
    brokers.data?.find((b) => b.name === name)?.type ?? templatedBrokerKind(queues.data, name) ?? null;

  return (
    <div data-testid={`read-step-${nodeId}`}>
      <StepSelect<string>
        label={t('scenarioReadStep.broker')}
        value={selector.brokerName}
        options={templatedBrokers(queues.data).map((name) => ({ value: name, label: name }))}
        loading={queues.isLoading}
        storedDisabled={unavailable}
        extra={unavailable ? <UnavailableMark /> : undefined}
        disabled={locked}
        onChange={(name) => {
          if (name && name !== selector.brokerName) setSelector(chooseBroker(name, kindOf(name)));
        }}
      />
      {selector.brokerName &&
        fieldsOf(selector.brokerType).map((field) => {
          const ready = fieldReady(selector, field);
          return (
            <StepSelect<string>
              key={field.member}
              label={t(field.label)}
              value={selector[field.member]}
              disabled={locked || !ready}
              pages={{
                key: [
                  'readStep',
                  selector.brokerType,
                  selector.brokerName,
                  field.member,
                  field.under ? selector[field.under] : null,
                ],
                load: ({ page, perPage, search }) => pageReader(selector, field)(page, perPage, search),
                enabled: !locked && ready,
              }}
              onChange={(value) => setSelector(chooseMember(selector, field.member, value ?? null))}
            />
          );
        })}
      <EditorButton
        title={t('scenarioReadStep.editRegex')}
        preview={data.headerRegex}
        disabled={!complete}
        onClick={() => setDrawer('regex')}
      />
      <EditorButton
        title={t('scenarioReadStep.editBindings')}
        preview={data.bindingRules}
        disabled={!complete}
        onClick={() => setDrawer('bindings')}
      />
      <FieldEditorDrawer
        open={drawer === 'regex'}
        title={t('scenarioReadStep.editRegex')}
        help={<RegexHelp />}
        value={fieldText(data.headerRegex)}
        language="plaintext"
        beautify={false}
        readOnly={locked}
        onSave={(text) => update({ headerRegex: text === '' ? null : text })}
        onClose={() => setDrawer(null)}
      />
      <FieldEditorDrawer
        open={drawer === 'bindings'}
        title={t('scenarioReadStep.editBindings')}
        help={<BindingsHelp />}
        value={fieldText(data.bindingRules)}
        language="json"
        readOnly={locked}
        onSave={(text) => update({ bindingRules: text.trim() === '' ? null : text })}
        onClose={() => setDrawer(null)}
      />
    </div>
  );
}
