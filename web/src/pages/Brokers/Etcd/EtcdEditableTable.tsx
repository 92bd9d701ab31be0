// A table that edits a list of rows in place: choices and check boxes write at once, text cells
// when they lose focus; "Добавить" appends a copy of the template, the trash button removes a row.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input, Select, Table } from 'antd';
import { useTranslation } from 'react-i18next';

type Row = Record<string, unknown>;

export interface EditableColumn {
  name: string;
  title: string;
  kind: 'choice' | 'check' | 'text';
  options?: { value: string; label: string }[];
}

export function EtcdEditableTable({
  value,
  onChange,
  columns,
  template,
  disabled,
}: {
  value?: Row[];
  onChange?: (rows: Row[]) => void;
  columns: EditableColumn[];
  template: Row;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const rows = value ?? [];
  const set = (i: number, name: string, v: unknown) =>
    onChange?.(rows.map((r, j) => (j === i ? { ...r, [name]: v } : r)));
  const cell = (c: EditableColumn, row: Row, i: number) => {
    const label = `${c.title} ${i + 1}`;
    switch (c.kind) {
      case 'choice':
        return (
          <Select
            aria-label={label}
            allowClear
            disabled={disabled}
            style={{ width: '100%' }}
            value={(row[c.name] as string) || undefined}
            options={c.options}
            onChange={(v?: string) => set(i, c.name, v ?? '')}
          />
        );
      case 'check':
        return (
          <Checkbox
            aria-label={label}
            disabled={disabled}
            checked={!!row[c.name]}
            onChange={(e) => set(i, c.name, e.target.checked)}
          />
        );
      default:
        return (
          <Input
            // a fresh field for each outside change of the row's text
            key={String(row[c.name] ?? '')}
            aria-label={label}
            disabled={disabled}
            placeholder={t('etcdArea.enterValue')}
            defaultValue={String(row[c.name] ?? '')}
            onBlur={(e) => set(i, c.name, e.target.value)}
          />
        );
    }
  };
  return (
    <Table<Row & { __index: number }>
      size="small"
      pagination={false}
      rowKey={(r) => r.__index}
      dataSource={rows.map((r, i) => ({ ...r, __index: i }))}
      locale={{ emptyText: t('defaultTableEmptyMessage') }}
      columns={[
        ...columns.map((c) => ({
          key: c.name,
          title: c.title,
          render: (_: unknown, r: Row & { __index: number }) => cell(c, r, r.__index),
        })),
        {
          key: 'remove',
          width: 48,
          render: (_: unknown, r: Row & { __index: number }) => (
            <Button
              type="text"
              danger
              disabled={disabled}
              icon={<DeleteOutlined />}
              aria-label={`${t('etcdArea.remove')} ${r.__index + 1}`}
              onClick={() => onChange?.(rows.filter((_, j) => j !== r.__index))}
            />
          ),
        },
      ]}
      footer={() => (
        <Button icon={<PlusOutlined />} disabled={disabled} onClick={() => onChange?.([...rows, { ...template }])}>
          {t('etcdArea.add')}
        </Button>
      )}
    />
  );
}
