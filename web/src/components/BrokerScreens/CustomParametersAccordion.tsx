// The typed parameter editor: a collapsible section of rows, each choosing one of the offered
// members of a form object and editing its value with a control of the member's kind.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Collapse, DatePicker, Flex, Input, InputNumber, Select, Tag, Typography } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  addRow,
  canAddRow,
  chooseKey,
  deleteRow,
  initialRows,
  itemTitles,
  keysFor,
  numberInput,
  rowNumber,
  yesNoInput,
  type EditorRow,
  type ParamDef,
} from './paramEditorLogic';

type Obj = Record<string, unknown>;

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
      return (
        <InputNumber
          aria-label={label}
          style={{ width: '100%' }}
          value={typeof value === 'number' ? value : null}
          onChange={(v) => onChange(numberInput(v))}
        />
      );
    case 'boolean':
      return (
        <Select
          aria-label={label}
          placeholder={t('paramEditor.chooseValue')}
          value={value === true ? 'true' : value === false ? 'false' : undefined}
          options={[
            { value: 'true', label: t('common.yes') },
            { value: 'false', label: t('common.no') },
          ]}
          onChange={(v: 'true' | 'false') => onChange(yesNoInput(v))}
        />
      );
    case 'date':
      return (
        <DatePicker
          showTime
          aria-label={label}
          value={typeof value === 'string' && value ? dayjs(value) : null}
          onChange={(d) => onChange(d ? d.toISOString() : null)}
        />
      );
    case 'choice':
      return (
        <Select
          aria-label={label}
          placeholder={t('paramEditor.choose')}
          value={typeof value === 'string' ? value : undefined}
          options={(def.options ?? []).map((o) => ({ value: o, label: o }))}
          onChange={onChange}
        />
      );
    case 'list':
      return (
        <Select
          mode="tags"
          aria-label={label}
          value={Array.isArray(value) ? (value as string[]) : []}
          onChange={onChange}
          open={false}
        />
      );
    case 'object':
      return <ObjectFields fields={def.fields ?? {}} value={(value as Obj) ?? {}} onChange={onChange} />;
    case 'objectList':
      return <ObjectList def={def} value={Array.isArray(value) ? (value as Obj[]) : []} onChange={onChange} />;
    default:
      return (
        <Input
          aria-label={label}
          value={typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value)}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }
}

function ObjectFields({
  fields,
  value,
  onChange,
}: {
  fields: Record<string, ParamDef>;
  value: Obj;
  onChange: (v: Obj) => void;
}) {
  return (
    <Flex vertical gap={8} style={{ paddingLeft: 16 }}>
      {Object.entries(fields).map(([name, def]) => (
        <Flex vertical key={name}>
          <Typography.Text type="secondary">{name}</Typography.Text>
          <ValueControl
            def={def}
            label={name}
            value={value[name]}
            onChange={(v) => onChange({ ...value, [name]: v })}
          />
        </Flex>
      ))}
    </Flex>
  );
}

function ObjectList({ def, value, onChange }: { def: ParamDef; value: Obj[]; onChange: (v: Obj[]) => void }) {
  const { t } = useTranslation();
  const fixed = def.firstItem;
  useEffect(() => {
    if (fixed && value.length === 0) onChange([{}]);
    // only on first display
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const titles = itemTitles(value.length, fixed?.label, t('paramEditor.item'));
  return (
    <Flex vertical gap={8}>
      <Flex gap={8} align="center" wrap>
        <Button
          size="small"
          icon={<PlusOutlined />}
          aria-label={t('paramEditor.addItem')}
          onClick={() => onChange([{}, ...value])}
        />
        {titles.length === 0 ? (
          <Typography.Text type="secondary">{t('paramEditor.noItems')}</Typography.Text>
        ) : (
          titles.map((title) => <Tag key={title}>{title}</Tag>)
        )}
      </Flex>
      {value.map((item, i) => {
        const isFixed = !!fixed && i === value.length - 1;
        const fields = isFixed ? { ...def.fields, ...fixed!.fields } : (def.fields ?? {});
        return (
          <Collapse
            key={titles[i]}
            size="small"
            defaultActiveKey={['item']}
            items={[
              {
                key: 'item',
                label: titles[i],
                extra: (
                  <Button
                    size="small"
                    type="text"
                    danger
                    icon={<DeleteOutlined />}
                    aria-label={t('action.remove')}
                    disabled={isFixed && !fixed!.deletable}
                    onClick={(e) => {
                      e.stopPropagation();
                      onChange(value.filter((_, j) => j !== i));
                    }}
                  />
                ),
                children: (
                  <ObjectFields
                    fields={fields}
                    value={item}
                    onChange={(v) => onChange(value.map((x, j) => (j === i ? v : x)))}
                  />
                ),
              },
            ]}
          />
        );
      })}
    </Flex>
  );
}

export function CustomParametersAccordion({
  initial,
  keys,
  defs,
  value,
  onChange,
  resetKey,
}: {
  // The object the initial rows come from.
  initial: Obj | undefined;
  keys: string[];
  defs: Record<string, ParamDef>;
  value: Obj;
  onChange: (value: Obj) => void;
  // Rows are built again whenever this changes (the form was reset).
  resetKey?: unknown;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const [rows, setRows] = useState<EditorRow[]>(() => initialRows(initial, keys));
  useEffect(() => {
    setRows(initialRows(initial, keys));
    // rebuilt on a reset only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey]);
  const header: ReactNode = (
    <Flex justify="space-between" align="center">
      <span>{t('paramEditor.title')}</span>
    </Flex>
  );
  return (
    <Collapse
      className="vorn-param-editor"
      activeKey={open ? ['params'] : []}
      onChange={(keysOpen) => setOpen(keysOpen.includes('params'))}
      items={[
        {
          key: 'params',
          label: header,
          extra: (
            <Button
              size="small"
              icon={<PlusOutlined />}
              aria-label={t('paramEditor.add')}
              disabled={!canAddRow(keys, rows, open)}
              onClick={(e) => {
                e.stopPropagation();
                setRows(addRow(rows));
              }}
            />
          ),
          children: (
            <Flex vertical gap={8}>
              {rows.map((row, index) => {
                const title = `${t('paramEditor.param')} ${rowNumber(rows, index)}`;
                const def = row.key ? defs[row.key] : undefined;
                return (
                  <Collapse
                    key={row.id}
                    size="small"
                    defaultActiveKey={['row']}
                    items={[
                      {
                        key: 'row',
                        label: title,
                        extra: (
                          <Button
                            size="small"
                            type="text"
                            danger
                            icon={<DeleteOutlined />}
                            aria-label={`${t('action.remove')} ${title}`}
                            disabled={rows.length <= 1}
                            onClick={(e) => {
                              e.stopPropagation();
                              const next = deleteRow(value, rows, row.id);
                              setRows(next.rows);
                              onChange(next.value);
                            }}
                          />
                        ),
                        children: (
                          <Flex
                            vertical
                            gap={8}
                            data-testid={`param-row-${rowNumber(rows, index)}`}
                            data-key={row.key ?? ''}
                          >
                            <Flex vertical>
                              <Typography.Text type="secondary">{t('paramEditor.name')}</Typography.Text>
                              <Select
                                showSearch
                                aria-label={`${title} ${t('paramEditor.name')}`}
                                placeholder={t('paramEditor.choose')}
                                value={row.key}
                                options={keysFor(keys, rows, row.id).map((k) => ({ value: k, label: k }))}
                                onChange={(key: string) => {
                                  const next = chooseKey(value, rows, row.id, key);
                                  setRows(next.rows);
                                  onChange(next.value);
                                }}
                              />
                            </Flex>
                            {row.key && def && (
                              <Flex vertical>
                                <Typography.Text type="secondary">{t('paramEditor.value')}</Typography.Text>
                                <ValueControl
                                  def={def}
                                  label={`${title} ${t('paramEditor.value')}`}
                                  value={value[row.key]}
                                  onChange={(v) => onChange({ ...value, [row.key!]: v })}
                                />
                              </Flex>
                            )}
                          </Flex>
                        ),
                      },
                    ]}
                  />
                );
              })}
            </Flex>
          ),
        },
      ]}
    />
  );
}
