// The typed parameter editor: a collapsible section of rows, each choosing one of the offered
// members of a form object and editing its value with a control of the member's kind. Lists of
// objects hold items, the newest on top, with an optional fixed first item.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Collapse, DatePicker, Flex, Input, InputNumber, Select, Tag, Typography } from 'antd';
import dayjs from 'dayjs';
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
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

// The texts a screen may name its own way; the others are the editor's.
export interface ParamEditorTexts {
  add: string;
  addItem: string;
  remove: string;
  // The placeholder of a choice among options.
  choose: string;
}

const TextsContext = createContext<ParamEditorTexts | null>(null);
const useTexts = () => useContext(TextsContext)!;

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
  const texts = useTexts();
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
              aria-label={`${texts.remove} ${title}`}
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

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Flex vertical>
      <Typography.Text type="secondary">{label}</Typography.Text>
      {children}
    </Flex>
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
  const texts = useTexts();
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
          style={{ width: '100%' }}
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
          style={{ width: '100%' }}
          value={typeof value === 'string' && value ? dayjs(value) : null}
          onChange={(d) => onChange(d ? d.toISOString() : null)}
        />
      );
    case 'choice':
      return (
        <Select
          aria-label={label}
          style={{ width: '100%' }}
          placeholder={texts.choose}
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
          style={{ width: '100%' }}
          value={Array.isArray(value) ? (value as string[]) : []}
          onChange={onChange}
          open={false}
        />
      );
    case 'object':
      return (
        <Flex vertical gap={8} style={{ paddingLeft: 16 }}>
          <ObjectFields fields={def.fields ?? {}} value={(value as Obj) ?? {}} onChange={onChange} />
        </Flex>
      );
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

// The named fields of an object, each labelled by its name (after `prefix` in its control's label).
function ObjectFields({
  fields,
  value,
  onChange,
  prefix,
}: {
  fields: Record<string, ParamDef>;
  value: Obj;
  onChange: (v: Obj) => void;
  prefix?: string;
}) {
  return (
    <>
      {Object.entries(fields).map(([name, def]) => (
        <Field key={name} label={name}>
          <ValueControl
            def={def}
            label={prefix ? `${prefix} ${name}` : name}
            value={value[name]}
            onChange={(v) => onChange({ ...value, [name]: v })}
          />
        </Field>
      ))}
    </>
  );
}

function ObjectList({ def, value, onChange }: { def: ParamDef; value: Obj[]; onChange: (v: Obj[]) => void }) {
  const { t } = useTranslation();
  const texts = useTexts();
  const fixed = def.firstItem;
  // The fixed first item is created when the list first shows empty.
  useEffect(() => {
    if (fixed && value.length === 0) onChange([{ ...(fixed.initial ?? {}) }]);
    // only on first display
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const titles = itemTitles(value.length, fixed?.label, t('paramEditor.item'));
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
          aria-label={texts.addItem}
          onClick={() => onChange([{}, ...value])}
        />
      </Flex>
      {value.length === 0 && <Typography.Text type="secondary">{t('paramEditor.noItems')}</Typography.Text>}
      {value.map((item, i) => {
        const isFixed = !!fixed && i === value.length - 1;
        const fields = { ...(def.fields ?? {}), ...(isFixed ? (fixed?.fields ?? {}) : {}) };
        return (
          <RemovableBlock
            key={value.length - i}
            title={titles[i]}
            removable={!isFixed || !!fixed?.deletable}
            onRemove={() => onChange(value.filter((_, j) => j !== i))}
          >
            <Flex vertical gap={8} data-testid={`param-item-${titles[i]}`}>
              <ObjectFields
                fields={fields}
                value={item}
                prefix={titles[i]}
                onChange={(v) => onChange(value.map((x, j) => (j === i ? v : x)))}
              />
            </Flex>
          </RemovableBlock>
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
  newestFirst = false,
  texts,
}: {
  // The object the initial rows come from.
  initial: Obj | undefined;
  keys: string[];
  defs: Record<string, ParamDef>;
  value: Obj;
  onChange: (value: Obj) => void;
  // Rows are built again whenever this changes (the form was reset).
  resetKey?: unknown;
  // Initial rows with the last offered key on top.
  newestFirst?: boolean;
  texts?: Partial<ParamEditorTexts>;
}) {
  const { t } = useTranslation();
  const shown: ParamEditorTexts = {
    add: t('paramEditor.add'),
    addItem: t('paramEditor.addItem'),
    remove: t('action.remove'),
    choose: t('paramEditor.choose'),
    ...texts,
  };
  const [open, setOpen] = useState(true);
  const [rows, setRows] = useState<EditorRow[]>(() => initialRows(initial, keys, { newestFirst }));
  useEffect(() => {
    setRows(initialRows(initial, keys, { newestFirst }));
    // rebuilt on a reset only
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey]);
  const apply = (next: { rows: EditorRow[]; value: Obj }) => {
    setRows(next.rows);
    if (next.value !== value) onChange(next.value);
  };
  return (
    <TextsContext.Provider value={shown}>
      <Collapse
        className="vorn-param-editor"
        activeKey={open ? ['params'] : []}
        onChange={(keysOpen) => setOpen(keysOpen.includes('params'))}
        items={[
          {
            key: 'params',
            label: t('paramEditor.title'),
            extra: (
              <Button
                size="small"
                icon={<PlusOutlined />}
                aria-label={shown.add}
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
                  const number = rowNumber(rows, index);
                  const title = `${t('paramEditor.param')} ${number}`;
                  const def = row.key ? defs[row.key] : undefined;
                  return (
                    <RemovableBlock
                      key={row.id}
                      title={title}
                      removable={rows.length > 1}
                      onRemove={() => apply(deleteRow(value, rows, row.id))}
                    >
                      <Flex vertical gap={8} data-testid={`param-row-${number}`} data-key={row.key ?? ''}>
                        <Field label={t('paramEditor.name')}>
                          <Select
                            showSearch
                            aria-label={`${title} ${t('paramEditor.name')}`}
                            placeholder={t('paramEditor.choose')}
                            value={row.key}
                            options={keysFor(keys, rows, row.id).map((k) => ({ value: k, label: k }))}
                            onChange={(key: string) => apply(chooseKey(value, rows, row.id, key))}
                          />
                        </Field>
                        {row.key && def && (
                          <Field label={t('paramEditor.value')}>
                            <ValueControl
                              def={def}
                              label={`${title} ${t('paramEditor.value')}`}
                              value={value[row.key]}
                              onChange={(v) => onChange({ ...value, [row.key!]: v })}
                            />
                          </Field>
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
    </TextsContext.Provider>
  );
}
