// The REST step's content: the collection, its request (the step's own internal ones marked), the
// bindings of the answer's body and headers, and the request editor.
import { Flex, Tag } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useEndpointQuery } from '../../../lib/api/queryClient';
import type { StepContentProps } from '../Designer/stepContract';
import { EditorButton } from './common/EditorButton';
import { StepSelect } from './common/StepSelect';
import { RestBindingsDrawer } from './RestBindingsDrawer';
import { RestRequestDrawer } from './RestRequestDrawer';
import { requestOptions } from './RestStepLogic';

export function RestStep({ nodeId, data, update, readOnly }: StepContentProps) {
  const { t } = useTranslation();
  const [drawer, setDrawer] = useState<'bindings' | 'request' | null>(null);
  const collectionId = typeof data.collectionId === 'number' ? data.collectionId : null;
  const requestId = typeof data.requestId === 'number' ? data.requestId : null;
  const collections = useEndpointQuery('getCollections', []);
  const requests = useEndpointQuery('getRequests', [collectionId ?? 0], { enabled: collectionId !== null });
  const list = requestOptions(requests.data);
  const chosen = list.find((r) => r.id === requestId);
  const collectionList = Array.isArray(collections.data) ? (collections.data as { id: number; name?: string }[]) : [];
  return (
    <div data-testid={`rest-step-${nodeId}`}>
      <StepSelect<number>
        label={t('scenarioRestStep.collection')}
        value={collectionId}
        loading={collections.isLoading}
        disabled={readOnly}
        options={collectionList.map((c) => ({ value: c.id, label: c.name ?? String(c.id) }))}
        onChange={(value) => {
          if (value === collectionId) return;
          update({ collectionId: value ?? null, requestId: null });
        }}
      />
      {collectionId !== null && (
        <StepSelect<number>
          label={t('scenarioRestStep.request')}
          value={requestId}
          loading={requests.isLoading}
          disabled={readOnly}
          options={list.map((r) => ({
            value: r.id,
            text: r.name ?? String(r.id),
            label: (
              <Flex gap={6} align="center" style={{ minWidth: 0 }}>
                <span style={{ overflow: 'hidden', textOverflow: 'ellipsis' }}>{r.name ?? r.id}</span>
                {r.internal && (
                  <Tag color="orange" style={{ marginInlineEnd: 0 }}>
                    {t('scenarioRestStep.internalTag')}
                  </Tag>
                )}
              </Flex>
            ),
          }))}
          onChange={(value) => update({ requestId: value ?? null })}
        />
      )}
      <EditorButton
        title={t('scenarioRestStep.editBindings')}
        preview={data.bindingRules}
        disabled={requestId === null}
        onClick={() => setDrawer('bindings')}
      />
      <EditorButton
        title={t('scenarioRestStep.editRequest')}
        disabled={requestId === null}
        onClick={() => setDrawer('request')}
      />
      <RestBindingsDrawer
        open={drawer === 'bindings'}
        data={data}
        readOnly={readOnly}
        onSave={(patch) => update(patch)}
        onClose={() => setDrawer(null)}
      />
      {requestId !== null && collectionId !== null && (
        <RestRequestDrawer
          open={drawer === 'request'}
          requestId={requestId}
          collectionId={collectionId}
          name={chosen?.name}
          readOnly={readOnly}
          onSwitch={(id) => update({ requestId: id })}
          onClose={() => setDrawer(null)}
        />
      )}
    </div>
  );
}
