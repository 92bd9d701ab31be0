// The template sidebar of one queue: search, "+" (the add dialog), the internal toggle, one row
// per template with its menu, and a drag handle on the right edge that sets the width.
import { MoreOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Dropdown, Empty, Flex, Input, Modal, Select, Switch, Tag, Tooltip, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { endpoints, type ShortUser, type TemplateHeader } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import { toast } from '../../lib/toast';
import { draggedWidth } from './templateLogic';

// A sharing dialog: users picked from the user list and an optional comment, handed to `share`.
export function ShareWithUsersModal({
  open,
  title,
  onShare,
  onClose,
}: {
  open: boolean;
  title: string;
  onShare: (users: ShortUser[], comment: string | undefined) => Promise<unknown>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const users = useEndpointQuery('getAllUsers', [undefined], { enabled: open });
  const [picked, setPicked] = useState<number[]>([]);
  const [comment, setComment] = useState('');
  useEffect(() => {
    if (open) {
      setPicked([]);
      setComment('');
    }
  }, [open]);
  const share = useApiMutation(
    ({ list, text }: { list: ShortUser[]; text: string }) => onShare(list, text.trim() || undefined),
    [],
    { onSuccess: onClose },
  );
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onClose}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: picked.length === 0 || share.isPending }}
      onOk={() => share.mutate({ list: picked.map((id) => ({ id })), text: comment })}
      destroyOnHidden
    >
      <Flex vertical gap={12}>
        <Select
          mode="multiple"
          aria-label={t('common.users')}
          placeholder={t('common.users')}
          value={picked}
          onChange={setPicked}
          optionFilterProp="label"
          options={(users.data ?? []).map((u) => ({ value: Number(u.id), label: u.login ?? String(u.id) }))}
        />
        <Input.TextArea
          rows={3}
          aria-label={t('shareTemplates.comment')}
          placeholder={t('shareTemplates.comment')}
          value={comment}
          onChange={(e) => setComment(e.target.value)}
        />
      </Flex>
    </Modal>
  );
}

// "Поделиться шаблоном".
export function ShareTemplateModal({ templateId, onClose }: { templateId?: number; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <ShareWithUsersModal
      open={templateId !== undefined}
      title={t('shareTemplates.title')}
      onClose={onClose}
      onShare={async (users, comment) => {
        await endpoints.shareTemplate(templateId!, users, comment);
        toast.success(t('shareTemplates.sent'));
      }}
    />
  );
}

export function AddTemplateModal({
  open,
  onClose,
  onConfirm,
}: {
  open: boolean;
  onClose: () => void;
  onConfirm: (name: string) => void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  useEffect(() => {
    if (open) setName('');
  }, [open]);
  return (
    <Modal
      open={open}
      title={t('templatesArea.addTitle')}
      onCancel={onClose}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ disabled: name.trim() === '' }}
      onOk={() => {
        onConfirm(name.trim());
        onClose();
      }}
      destroyOnHidden
    >
      <Typography.Paragraph>{t('templatesArea.addLabel')}:</Typography.Paragraph>
      <Input
        autoFocus
        maxLength={128}
        placeholder={t('templatesArea.namePlaceholder')}
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
    </Modal>
  );
}

export function TemplatesList({
  headers,
  loading,
  selectedId,
  showInternal,
  onShowInternal,
  onSelect,
  onAdd,
  onDelete,
  onCopy,
}: {
  headers: TemplateHeader[];
  loading: boolean;
  selectedId?: number;
  showInternal: boolean;
  onShowInternal: (v: boolean) => void;
  onSelect: (id: number) => void;
  onAdd: (name: string) => void;
  onDelete: (id: number) => void;
  onCopy: (id: number) => void;
}) {
  const { t } = useTranslation();
  const sharing = useFeature('broker.shareTemplate');
  const [sharedId, setSharedId] = useState<number | undefined>();
  const [search, setSearch] = useState('');
  const [adding, setAdding] = useState(false);
  const [width, setWidth] = useState(280);
  const drag = useRef<{ x: number; width: number } | null>(null);
  const shown = headers.filter((h) => (h.name ?? '').includes(search));
  return (
    <aside className="vorn-templates-list" style={{ width }}>
      <Flex gap={6} align="center" style={{ marginBottom: 8 }}>
        <Input.Search allowClear placeholder={t('search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <Tooltip title={t('templatesArea.add')}>
          <Button icon={<PlusOutlined />} aria-label={t('templatesArea.add')} onClick={() => setAdding(true)} />
        </Tooltip>
        <Tooltip title={t('templateParams.drawer.global')}>
          <Switch size="small" checked={showInternal} disabled={loading} onChange={onShowInternal} />
        </Tooltip>
      </Flex>
      {shown.length === 0 && <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} />}
      {shown.map((h) => (
        <Flex
          key={h.id}
          align="center"
          gap={6}
          className={`vorn-template-row${h.id === selectedId ? ' is-selected' : ''}`}
          onClick={() => h.id !== undefined && onSelect(h.id)}
          data-testid={`template-${h.name}`}
        >
          <span style={{ flex: 1, overflow: 'hidden', textOverflow: 'ellipsis' }}>{h.name}</span>
          {h.internal && <Tag>{t('templatesArea.internal')}</Tag>}
          <Dropdown
            trigger={['click']}
            menu={{
              items: [
                ...(sharing ? [{ key: 'share', label: t('shareTemplates.share') }] : []),
                { key: 'copy', label: t('shareTemplates.copy') },
                { key: 'delete', danger: true, label: t('action.remove') },
              ],
              onClick: ({ key, domEvent }) => {
                domEvent.stopPropagation();
                if (h.id === undefined) return;
                if (key === 'share') setSharedId(h.id);
                else if (key === 'copy') onCopy(h.id);
                else onDelete(h.id);
              },
            }}
          >
            <Button
              size="small"
              type="text"
              icon={<MoreOutlined />}
              aria-label="menu"
              onClick={(e) => e.stopPropagation()}
            />
          </Dropdown>
        </Flex>
      ))}
      <div
        className="vorn-templates-handle"
        data-testid="templates-handle"
        onPointerDown={(e) => {
          e.preventDefault();
          const start = { x: e.clientX, width };
          drag.current = start;
          // The pointer leaves the handle while dragging: the window follows it until release.
          const move = (m: PointerEvent) => setWidth(draggedWidth(start.width, start.x, m.clientX));
          const up = () => {
            drag.current = null;
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
          };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
        }}
      />
      <AddTemplateModal open={adding} onClose={() => setAdding(false)} onConfirm={onAdd} />
      <ShareTemplateModal templateId={sharedId} onClose={() => setSharedId(undefined)} />
    </aside>
  );
}
