// The typed parameter editor: rows that each choose one member of an object among the offered
// keys and edit its value with a control of the key's kind. Lists of objects hold items, the
// newest on top, with an optional fixed first item.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Collapse, DatePicker, Flex, Input, Select, Tag, Typography } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { NumberField, YesNoSelect } from './common';
import {
  addRow,
  canAddRow,
  chooseKey,
  deleteRow,
  initialRows,
  itemTitles,
  keysFor,
  rowNumber,
  type EditorRow,
  type ParamDef,
} from '../../../components/BrokerScreens/paramEditorLogic';

type Rec = Record<string, unknown>;

// A collapsible block, open at first, with a delete button in its header.
function RemovableBlock({
  title,
  removable,
  onRemove,
  children,
}: {
  title: string;
  removable: boolean;
  onRemove: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Collapse
      size="small"
      defaultActiveKey={['block']}
      items={[
        {
          key: 'block',
          label: title,
          extra: (
            <Button
              size="small"
              type="text"
              danger
              icon={<DeleteOutlined />}
              aria-label={`${t('tarantoolArea.params.remove')} ${title}`}
              disabled={!removable}
              onClick={(e) => {
                e.stopPropagation();
                onRemove();
              }}
            />
          ),
          children,
        },
      ]}
    />
  );
}

function ValueControl({
  def,
  value,
  onChange,
  label,
}: {
  def: ParamDef;
  value: unknown;
  onChange: (v: unknown) => void;
  label: string;
}) {
  const { t } = useTranslation();
  switch (def.kind) {
    case 'number':
      return <NumberField label={label} value={value} onChange={onChange} />;
    case 'boolean':
      return (
        <YesNoSelect
          label={label}
          value={value}
          onChange={onChange}
          placeholder={t('tarantoolArea.params.chooseValue')}
        />
      );
    case 'choice':
      return (
        <Select
          aria-label={label}
          style={{ width: '100%' }}
          placeholder={t('tarantoolArea.params.chooseValue')}
          value={value ?? undefined}
          onChange={onChange}
          options={(def.options ?? []).map((o) => ({ value: o, label: o }))}
        />
      );
    case 'date':
      return (
        <DatePicker
          aria-label={label}
          showTime
          style={{ width: '100%' }}
          value={typeof value === 'string' && value ? dayjs(value) : null}
          onChange={(d) => onChange(d ? d.toISOString() : null)}
        />
      );
    case 'list':
      return (
        <Select
          aria-label={label}
          mode="tags"
          style={{ width: '100%' }}
          value={Array.isArray(value) ? value : []}
          onChange={onChange}
          open={false}
        />
      );
    case 'object':
      return (
        <Flex vertical gap={8} style={{ paddingLeft: 16 }}>
          {Object.entries(def.fields ?? {}).map(([name, sub]) => (
            <label key={name} className="vorn-typed-field">
              <Typography.Text>{name}</Typography.Text>
              <ValueControl
                def={sub}
                label={name}
                value={(value as Rec | undefined)?.[name]}
                onChange={(v) => onChange({ ...((value as Rec) ?? {}), [name]: v })}
              />
            </label>
          ))}
        </Flex>
      );
    case 'objectList':
      return <ObjectList def={def} value={value} onChange={onChange} />;
    default:
      return (
        <Input
          aria-label={label}
          value={typeof value === 'string' ? value : ''}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }
}

function ObjectList({ def, value, onChange }: { def: ParamDef; value: unknown; onChange: (v: unknown) => void }) {
  const { t } = useTranslation();
  const items = Array.isArray(value) ? (value as Rec[]) : [];
  const fixed = def.firstItem;
  // The fixed first item is created when the list first shows empty.
  useEffect(() => {
    if (fixed && items.length === 0) onChange([{ ...(fixed.initial ?? {}) }]);
    // only on first display
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const titles = itemTitles(items.length, fixed?.label, t('tarantoolArea.params.item'));
  const set = (i: number, item: Rec) => onChange(items.map((x, j) => (j === i ? item : x)));
  return (
    <Flex vertical gap={8}>
      <Flex justify="space-between" align="center">
        <Flex wrap gap={4} data-testid="param-item-tags">
          {titles.map((title, i) => (
            <Tag key={i}>{title}</Tag>
          ))}
        </Flex>
        <Button
          size="small"
          icon={<PlusOutlined />}
          aria-label={t('tarantoolArea.params.add')}
          onClick={() => onChange([{}, ...items])}
        />
      </Flex>
      {items.length === 0 && <Typography.Text type="secondary">{t('tarantoolArea.params.noItems')}</Typography.Text>}
      {items.map((item, i) => {
        const isFixed = !!fixed && i === items.length - 1;
        const fields = { ...(def.fields ?? {}), ...(isFixed ? (fixed?.fields ?? {}) : {}) };
        return (
          <RemovableBlock
            key={items.length - i}
            title={titles[i]}
            removable={!isFixed || !!fixed?.deletable}
            onRemove={() => onChange(items.filter((_, j) => j !== i))}
          >
            <Flex vertical gap={8} data-testid={`param-item-${titles[i]}`}>
              {Object.entries(fields).map(([name, sub]) => (
                <label key={name} className="vorn-typed-field">
                  <Typography.Text>{name}</Typography.Text>
                  <ValueControl
                    def={sub}
                    label={`${titles[i]} ${name}`}
                    value={item[name]}
                    onChange={(v) => set(i, { ...item, [name]: v })}
                  />
                </label>
              ))}
            </Flex>
          </RemovableBlock>
        );
      })}
    </Flex>
  );
}

export function TypedParamsEditor({
  value,
  onChange,
  keys,
  defs,
  initial,
}: {
  value: Rec;
  onChange: (next: Rec) => void;
  keys: string[];
  defs: Record<string, ParamDef>;
  initial?: Rec;
}) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<EditorRow[]>(() => initialRows(initial, keys, { newestFirst: true }));
  const [open, setOpen] = useState(true);
  return (
    <Collapse
      activeKey={open ? ['params'] : []}
      onChange={(k) => setOpen((Array.isArray(k) ? k : [k]).includes('params'))}
      items={[
        {
          key: 'params',
          label: t('tarantoolArea.params.section'),
          extra: (
            <Button
              size="small"
              icon={<PlusOutlined />}
              aria-label={t('tarantoolArea.params.add')}
              disabled={!canAddRow(keys, rows, open)}
              onClick={(e) => {
                e.stopPropagation();
                setRows(addRow(rows));
              }}
            />
          ),
          children: (
            <Flex vertical gap={8}>
              {rows.map((row, i) => {
                const number = rowNumber(rows, i);
                const title = `${t('tarantoolArea.params.parameter')} ${number}`;
                const def = row.key ? defs[row.key] : undefined;
                return (
                  <RemovableBlock
                    key={row.id}
                    title={title}
                    removable={rows.length > 1}
                    onRemove={() => {
                      const next = deleteRow(value, rows, row.id);
                      setRows(next.rows);
                      if (next.value !== value) onChange(next.value);
                    }}
                  >
                    <Flex vertical gap={8} data-testid={`param-row-${number}`}>
                      <label className="vorn-typed-field">
                        <Typography.Text>{t('tarantoolArea.params.name')}</Typography.Text>
                        <Select
                          style={{ width: '100%' }}
                          aria-label={`${title} ${t('tarantoolArea.params.name')}`}
                          placeholder={t('tarantoolArea.params.choose')}
                          value={row.key}
                          options={keysFor(keys, rows, row.id).map((k) => ({ value: k, label: k }))}
                          onChange={(k: string) => {
                            const next = chooseKey(value, rows, row.id, k);
                            setRows(next.rows);
                            if (next.value !== value) onChange(next.value);
                          }}
                        />
                      </label>
                      {def && row.key && (
                        <div className="vorn-typed-field">
                          <Typography.Text>{t('tarantoolArea.params.value')}</Typography.Text>
                          <ValueControl
                            def={def}
                            label={`${title} ${t('tarantoolArea.params.value')}`}
                            value={value[row.key]}
                            onChange={(v) => onChange({ ...value, [row.key as string]: v })}
                          />
                        </div>
                      )}
                    </Flex>
                  </RemovableBlock>
                );
              })}
            </Flex>
          ),
        },
      ]}
    />
  );
}
