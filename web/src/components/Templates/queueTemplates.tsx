// What every broker's templates tab shares: the template list of one queue with its internal
// toggle, the chosen template, the add, update and delete writes, a choice that asks first while
// the form has unsaved changes, the copy drawer's state, and the template name edited in place.
import { EditOutlined, GlobalOutlined, NodeIndexOutlined, SlidersOutlined } from '@ant-design/icons';
import { Input, Typography } from 'antd';
import { useState, type ComponentProps } from 'react';
import { useTranslation } from 'react-i18next';
import { useConfirm } from '../../contexts/confirm';
import { endpoints } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import { HintButton } from '../common/HintButton';
import type { TemplatesList } from './TemplatesList';

const TEMPLATE_QUERIES = ['getTemplateHeaders', 'getAllTemplateHeaders'];

export function useQueueTemplates({
  brokerName,
  queueName,
  brokerType,
  parent,
  enabled = true,
  initialId,
  announceAdded = false,
  changed,
  unsavedText,
  onRemovedSelected,
}: {
  brokerName: string;
  queueName: string;
  brokerType: string;
  parent?: string;
  enabled?: boolean;
  initialId?: number;
  // Whether an added template is announced ("templatesArea.added").
  announceAdded?: boolean;
  // The form differs from the template as loaded: another choice asks `unsavedText` first.
  changed: boolean;
  unsavedText: string;
  // The chosen template was deleted: the form goes.
  onRemovedSelected: () => void;
}) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const [showInternal, setShowInternal] = useState(false);
  const [selectedId, setSelectedId] = useState<number | undefined>(initialId);
  const [copiedId, setCopiedId] = useState<number | undefined>();
  const headers = useEndpointQuery(
    'getTemplateHeaders',
    [{ brokerName, queueName, brokerType, queueParent: parent, showInternal }],
    { enabled, placeholderData: (prev) => prev },
  );
  const template = useEndpointQuery('getTemplate', [selectedId ?? 0], { enabled: selectedId !== undefined });
  const add = useApiMutation(
    (templateName: string) => endpoints.addTemplate({ brokerName, queueName, brokerType, templateName, parent }),
    TEMPLATE_QUERIES,
    {
      onSuccess: (h) => {
        if (announceAdded) toast.success(t('templatesArea.added'));
        if (h.id !== undefined) setSelectedId(h.id);
      },
    },
  );
  const update = useApiMutation(
    (body: Parameters<typeof endpoints.updateTemplate>[1]) => endpoints.updateTemplate(selectedId!, body),
    [...TEMPLATE_QUERIES, 'getTemplate'],
    { onSuccess: () => toast.success(t('templatesArea.updated')) },
  );
  const remove = useApiMutation((id: number) => endpoints.deleteTemplate(id), [...TEMPLATE_QUERIES, 'getTemplate'], {
    onSuccess: (_d, id) => {
      toast.success(t('templatesArea.deleted'));
      if (id === selectedId) {
        setSelectedId(undefined);
        onRemovedSelected();
      }
    },
  });
  const select = (id: number) => {
    if (id === selectedId) return;
    if (changed) confirm(unsavedText, () => setSelectedId(id));
    else setSelectedId(id);
  };
  // The sidebar's props.
  const list: ComponentProps<typeof TemplatesList> = {
    headers: headers.data ?? [],
    loading: headers.isFetching,
    selectedId,
    showInternal,
    onShowInternal: setShowInternal,
    onSelect: select,
    onAdd: (name) => add.mutate(name),
    onDelete: (id) => confirm(t('templatesArea.deleteConfirm'), () => remove.mutateAsync(id)),
    onCopy: setCopiedId,
  };
  // The copy drawer's props.
  const copy = { open: copiedId !== undefined, templateId: copiedId, onClose: () => setCopiedId(undefined) };
  return { headers, template, selectedId, update, list, copy };
}

// The template's name as a title; a click makes it a field until Enter or leaving it (or Escape,
// with `closeOnEscape`).
export function TemplateNameTitle({
  name,
  onChange,
  placeholder,
  closeOnEscape = false,
}: {
  name: string;
  onChange: (name: string) => void;
  // Shown in the empty field, and then its only name.
  placeholder?: string;
  closeOnEscape?: boolean;
}) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  if (!editing)
    return (
      <Typography.Title level={5} style={{ margin: 0, cursor: 'pointer' }} onClick={() => setEditing(true)}>
        {name} <EditOutlined />
      </Typography.Title>
    );
  return (
    <Input
      autoFocus
      {...(placeholder === undefined ? { 'aria-label': t('templatesArea.namePlaceholder') } : { placeholder })}
      value={name}
      onChange={(e) => onChange(e.target.value)}
      onPressEnter={() => setEditing(false)}
      onKeyDown={closeOnEscape ? (e) => e.key === 'Escape' && setEditing(false) : undefined}
      onBlur={() => setEditing(false)}
      style={{ maxWidth: 360 }}
    />
  );
}

// The form's parameter buttons, each shown when handled: the local parameters, a placeholder at
// the cursor (before the local ones with `insertFirst`) and the global parameters.
export function TemplateParamButtons({
  onLocal,
  onInsert,
  onGlobal,
  insertDisabled,
  insertFirst = false,
}: {
  onLocal: () => void;
  onInsert?: () => void;
  onGlobal?: () => void;
  insertDisabled?: boolean;
  insertFirst?: boolean;
}) {
  const { t } = useTranslation();
  const local = (
    <HintButton key="local" hint={t('templateParams.drawer.local')} icon={<SlidersOutlined />} onClick={onLocal} />
  );
  const insert = onInsert && (
    <HintButton
      key="insert"
      hint={t('templateParams.drawer.insert')}
      icon={<NodeIndexOutlined />}
      disabled={insertDisabled}
      onClick={onInsert}
    />
  );
  return (
    <>
      {insertFirst ? [insert, local] : [local, insert]}
      {onGlobal && <HintButton hint={t('templateParams.drawer.global')} icon={<GlobalOutlined />} onClick={onGlobal} />}
    </>
  );
}
