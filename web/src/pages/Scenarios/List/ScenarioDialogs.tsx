// The dialogs to add and to edit a scenario.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Form, Input, Select } from 'antd';
import { useTranslation } from 'react-i18next';
import { toast } from '../../../lib/toast';
import { durationRule, normalizeDuration } from '../../../lib/utils/duration';
import { trimDeep } from '../../../lib/utils/format';
import { FormModal, NameField, textRules } from './FormModal';
import {
  GROUPS_KEY,
  SCENARIOS_KEY,
  scenarioApi,
  VERSIONS_KEY,
  type Scenario,
  type ScenarioDialogProps,
} from './scenarioApi';
import { ALL_GROUPS, NAME_MAX, TIMEOUT_MAX, TIMEOUT_PLACEHOLDER } from './listLogic';

interface ScenarioForm {
  name: string;
  groupId: number;
  timeout?: string;
}

export function useGroups(enabled = true) {
  return useQuery({ queryKey: [GROUPS_KEY], queryFn: scenarioApi.groups, enabled });
}

// The form item hands the value and its change handler to this select.
function GroupSelect({ open, ...field }: { open: boolean; value?: number; onChange?: (v: number) => void }) {
  const { t } = useTranslation();
  const groups = useGroups(open);
  return (
    <Select
      {...field}
      aria-label={t('scenarioList.group')}
      options={[
        { value: ALL_GROUPS, label: t('scenarioList.all') },
        ...(groups.data ?? []).map((g) => ({ value: g.id, label: g.name })),
      ]}
    />
  );
}

function ScenarioFields({ open }: { open: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      <NameField max={NAME_MAX} />
      <Form.Item name="groupId" label={t('scenarioList.group')}>
        <GroupSelect open={open} />
      </Form.Item>
      <Form.Item
        name="timeout"
        label={t('scenarioList.timeout')}
        rules={[...textRules(t, false, TIMEOUT_MAX), durationRule(t('scenarioList.timeoutInvalid'))]}
        normalize={(v: string) => normalizeDuration(v ?? '')}
      >
        <Input aria-label={t('scenarioList.timeout')} placeholder={TIMEOUT_PLACEHOLDER} />
      </Form.Item>
    </>
  );
}

// "Добавить сценарий": the group selected in the panel is the default.
export function AddScenarioDialog({ open, groupId, onClose }: { open: boolean; groupId: number; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const add = useMutation({
    mutationFn: (v: ScenarioForm) => {
      const x = trimDeep(v);
      return scenarioApi.add(x.name, x.timeout, x.groupId);
    },
    onSuccess: async () => {
      toast.success(t('scenarioList.toasts.added'));
      onClose();
      await client.invalidateQueries({ queryKey: [SCENARIOS_KEY] });
    },
  });
  return (
    <FormModal<ScenarioForm>
      open={open}
      title={t('scenarioList.list.addScenario')}
      submitText={t('scenarioList.add')}
      initial={{ groupId }}
      busy={add.isPending}
      onSubmit={(v) => add.mutate(v)}
      onClose={onClose}
    >
      <ScenarioFields open={open} />
    </FormModal>
  );
}

// "Изменить сценарий": "Все" takes the scenario out of its group.
export function EditScenarioDialog({ open, scenario, onClose }: ScenarioDialogProps) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const save = useMutation({
    mutationFn: (v: ScenarioForm) => {
      const x = trimDeep(v);
      return scenarioApi.rename(scenario.id, x.name, x.timeout, x.groupId);
    },
    onSuccess: async () => {
      toast.success(t('scenarioList.toasts.updated'));
      onClose();
      await Promise.all([
        client.invalidateQueries({ queryKey: [SCENARIOS_KEY] }),
        client.invalidateQueries({ queryKey: [VERSIONS_KEY] }),
      ]);
    },
  });
  return (
    <FormModal<ScenarioForm>
      open={open}
      title={t('scenarioList.list.editScenario')}
      initial={{ name: scenario.name, groupId: scenario.groupId ?? ALL_GROUPS, timeout: scenario.timeout ?? '' }}
      busy={save.isPending}
      onSubmit={(v) => save.mutate(v)}
      onClose={onClose}
    >
      <ScenarioFields open={open} />
    </FormModal>
  );
}
