// The template sidebar of one queue: search, "+" (the add dialog), the internal toggle, one row
// per template with its menu, and a drag handle on the right edge that sets the width.
import { MoreOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Dropdown, Empty, Flex, Input, Modal, Switch, Tag, Tooltip, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TemplateHeader } from '../../lib/api/endpoints';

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
}: {
  headers: TemplateHeader[];
  loading: boolean;
  selectedId?: number;
  showInternal: boolean;
  onShowInternal: (v: boolean) => void;
  onSelect: (id: number) => void;
  onAdd: (name: string) => void;
  onDelete: (id: number) => void;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [adding, setAdding] = useState(false);
  const [width, setWidth] = useState(280);
  const drag = useRef<{ x: number; width: number } | null>(null);
  const shown = headers.filter((h) => (h.name ?? '').includes(search));
  return (
    <aside
      className="vorn-templates-list"
      style={{ width }}
      onPointerMove={(e) => drag.current && setWidth(Math.max(180, drag.current.width + e.clientX - drag.current.x))}
      onPointerUp={() => (drag.current = null)}
    >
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
              items: [{ key: 'delete', danger: true, label: t('action.remove') }],
              onClick: ({ domEvent }) => {
                domEvent.stopPropagation();
                if (h.id !== undefined) onDelete(h.id);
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
        onPointerDown={(e) => {
          (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
          drag.current = { x: e.clientX, width };
        }}
      />
      <AddTemplateModal open={adding} onClose={() => setAdding(false)} onConfirm={onAdd} />
    </aside>
  );
}
