// The group panel left of the scenario list: search, "Добавить группу", the sort order, "Все" and
// the groups, each with its menu (rename, delete with the forced deletion when it holds scenarios).
import { PlusOutlined, SortAscendingOutlined, SortDescendingOutlined } from '@ant-design/icons';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Button, Checkbox, Flex, Form, Input, Modal, Spin, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Closable } from '../../../components/common/dialogState';
import { RowMenu } from '../../../components/common/RowMenu';
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import { FormModal, NameField, textRules } from './FormModal';
import { ALL_GROUPS, GROUP_NOT_EMPTY, refusalText, visibleGroups } from './listLogic';
import { GROUPS_KEY, SCENARIOS_KEY, scenarioApi, type ScenarioGroup } from './scenarioApi';
import { useGroups } from './ScenarioDialogs';

function GroupNameDialog({ open, title, group, onClose }: Closable & { title: string; group?: ScenarioGroup }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const save = useMutation({
    mutationFn: ({ name }: { name: string }) =>
      group ? scenarioApi.renameGroup(group.id, name.trim()) : scenarioApi.createGroup(name.trim()),
    onSuccess: async () => {
      toast.success(t(group ? 'scenarioList.groups.renamed' : 'scenarioList.groups.created'));
      onClose();
      await client.invalidateQueries({ queryKey: [GROUPS_KEY] });
    },
  });
  return (
    <FormModal<{ name: string }>
      open={open}
      title={title}
      initial={group ? { name: group.name } : undefined}
      submitText={group ? t('scenarioList.save') : t('scenarioList.add')}
      busy={save.isPending}
      onSubmit={(v) => save.mutate(v)}
      onClose={onClose}
    >
      <NameField />
    </FormModal>
  );
}

function ForceDeleteDialog({
  group,
  onDeleted,
  onClose,
}: {
  group: ScenarioGroup | null;
  onDeleted: () => Promise<unknown>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const close = () => {
    setTicked(false);
    onClose();
  };
  return (
    <Modal
      open={group !== null}
      title={t('scenarioList.groups.confirmAction')}
      aria-label={t('scenarioList.groups.confirmAction')}
      okText={t('scenarioList.confirm')}
      cancelText={t('scenarioList.cancel')}
      okButtonProps={{ disabled: !ticked || busy }}
      confirmLoading={busy}
      onCancel={close}
      onOk={async () => {
        if (!group) return;
        setBusy(true);
        try {
          await scenarioApi.deleteGroup(group.id, true);
          await onDeleted();
        } catch {
          // The deletion shows nothing but the refusal for a group that holds scenarios.
        } finally {
          setBusy(false);
          close();
        }
      }}
      destroyOnHidden
    >
      <Flex vertical gap={12}>
        <Typography.Text>{t('scenarioList.groups.forceText', { groupName: group?.name ?? '' })}</Typography.Text>
        <Checkbox checked={ticked} onChange={(e) => setTicked(e.target.checked)}>
          {t('scenarioList.groups.force')}
        </Checkbox>
      </Flex>
    </Modal>
  );
}

export function GroupsPanel({ selected, onSelect }: { selected: number; onSelect: (groupId: number) => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const confirm = useConfirm();
  const groups = useGroups();
  const [search, setSearch] = useState('');
  const [ascending, setAscending] = useState(true);
  const [dialog, setDialog] = useState<{ group?: ScenarioGroup } | null>(null);
  const [forced, setForced] = useState<ScenarioGroup | null>(null);

  const deleted = async () => {
    toast.success(t('scenarioList.groups.deleted'));
    onSelect(ALL_GROUPS);
    await Promise.all([
      client.invalidateQueries({ queryKey: [GROUPS_KEY] }),
      client.invalidateQueries({ queryKey: [SCENARIOS_KEY] }),
    ]);
  };
  // Called directly, past the shared error toasts: only the refusal for scenarios is shown.
  const remove = async (group: ScenarioGroup) => {
    try {
      await scenarioApi.deleteGroup(group.id);
    } catch (e) {
      const { status, text } = await refusalText(e);
      if (status === 400 && text === GROUP_NOT_EMPTY) setForced(group);
      return;
    }
    await deleted();
  };

  const entry = (group: ScenarioGroup | null) => {
    const id = group?.id ?? ALL_GROUPS;
    const name = group?.name ?? t('scenarioList.all');
    return (
      <div
        key={id}
        role="option"
        aria-selected={selected === id}
        className={`vorn-scenario-group${selected === id ? ' vorn-scenario-group--selected' : ''}`}
        onClick={() => onSelect(id)}
      >
        <Typography.Text ellipsis={{ tooltip: name }} style={{ color: 'inherit' }}>
          {name}
        </Typography.Text>
        {group && (
          <RowMenu
            label={t('scenarioList.list.menu')}
            items={[
              { key: 'rename', label: t('scenarioList.groups.rename'), onClick: () => setDialog({ group }) },
              {
                key: 'remove',
                label: t('scenarioList.groups.remove'),
                danger: true,
                onClick: () =>
                  confirm(t('scenarioList.groups.confirmDelete', { groupName: group.name }), () => remove(group)),
              },
            ]}
          />
        )}
      </div>
    );
  };

  return (
    <aside className="vorn-scenario-groups" aria-label={t('scenarioList.group')}>
      <Flex gap={4} style={{ marginBottom: 8 }}>
        <Input.Search
          allowClear
          placeholder={t('scenarioList.search')}
          aria-label={t('scenarioList.search')}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Tooltip title={t('scenarioList.groups.add')}>
          <Button icon={<PlusOutlined />} aria-label={t('scenarioList.groups.add')} onClick={() => setDialog({})} />
        </Tooltip>
        <Tooltip title={t('scenarioList.groups.sortOrder')}>
          <Button
            aria-label={t('scenarioList.groups.sortOrder')}
            aria-pressed={!ascending}
            icon={ascending ? <SortAscendingOutlined /> : <SortDescendingOutlined />}
            onClick={() => setAscending((a) => !a)}
          />
        </Tooltip>
      </Flex>
      <div role="listbox" aria-label={t('scenarioList.group')}>
        {entry(null)}
        {groups.isLoading ? <Spin size="small" /> : visibleGroups(groups.data ?? [], search, ascending).map(entry)}
      </div>
      <GroupNameDialog
        open={dialog !== null}
        title={dialog?.group ? t('scenarioList.groups.edit') : t('scenarioList.groups.add')}
        group={dialog?.group}
        onClose={() => setDialog(null)}
      />
      <ForceDeleteDialog group={forced} onDeleted={deleted} onClose={() => setForced(null)} />
    </aside>
  );
}
