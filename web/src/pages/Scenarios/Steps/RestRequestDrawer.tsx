// The REST step's request drawer: the REST client's request editor. The step's own (internal)
// request is saved in place; a shared one stays unchanged and the step switches to an internal
// copy in the same collection.
import { useQueryClient } from '@tanstack/react-query';
import { Button } from 'antd';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from '../../../lib/toast';
import { RequestView, type EditorState } from '../../Rest/RequestView';
import { restApi } from '../../Rest/restApi';
import { runOperation } from '../../../components/BrokerScreens/api';
import { EditDrawerButtons, StepDrawer } from './common/EditorButton';
import { copyBody, requestSave } from './RestStepLogic';

export function RestRequestDrawer({
  open,
  requestId,
  collectionId,
  name,
  readOnly,
  onSwitch,
  onClose,
}: {
  open: boolean;
  requestId: number;
  collectionId: number;
  name?: string;
  readOnly: boolean;
  onSwitch: (requestId: number) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [state, setState] = useState<EditorState | null>(null);
  const [saving, setSaving] = useState(false);
  const onState = useCallback((s: EditorState) => setState(s), []);
  const refetch = async () => {
    await client.invalidateQueries({ queryKey: ['rest'] });
    await client.invalidateQueries({ queryKey: ['getRequests'] });
    await client.invalidateQueries({ queryKey: ['getCollections'] });
  };
  const close = () => {
    setState(null);
    onClose();
  };
  const save = async () => {
    if (!state) return;
    setSaving(true);
    try {
      const how = requestSave(state.loaded, collectionId);
      if (how.kind === 'update') {
        await restApi.updateRequest(state.record);
        toast.success(t('restArea.done.requestUpdated'));
        await refetch();
      } else {
        const copy = await runOperation<{ id: number }>('addRequestV1', {
          collectionId: how.collectionId,
          internal: true,
          body: copyBody(state.record),
        });
        toast.success(t('restArea.done.requestCreated'));
        await refetch();
        if (typeof copy?.id === 'number') onSwitch(copy.id);
      }
      close();
    } finally {
      setSaving(false);
    }
  };
  return (
    <StepDrawer
      open={open}
      width="80%"
      title={state?.loaded.name ?? name ?? t('scenarioRestStep.editRequest')}
      onClose={close}
      footer={
        <EditDrawerButtons readOnly={readOnly} onClose={close}>
          <Button
            type="primary"
            loading={saving}
            disabled={!state?.changed || !state.valid || state.busy}
            onClick={() => void save()}
          >
            {t('scenarioSteps.common.save')}
          </Button>
        </EditDrawerButtons>
      }
    >
      {open && (
        <div style={{ height: '100%' }} data-testid="rest-step-request-editor">
          <RequestView
            key={requestId}
            selected={{ kind: 'REQUEST', id: requestId }}
            onSaved={refetch}
            embed={{ onState }}
          />
        </div>
      )}
    </StepDrawer>
  );
}
