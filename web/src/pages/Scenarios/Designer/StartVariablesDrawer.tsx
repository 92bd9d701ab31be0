// The start variables of the scenario and the drawer that edits one variable's value.
import { DeleteOutlined, PlusOutlined, QuestionCircleOutlined } from '@ant-design/icons';
import { Button, Empty, Flex, Input, Select, Tooltip, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../../../components/common/SideDrawer';
import type { UserParameter } from './designerApi';
import type { StartVariable, StartVariableType } from './logic/model';
import { defaultValue, nextVariableName, validateVariables, valueValid, VARIABLE_TYPES } from './logic/startVariables';

const NUMBER_MAX = 64;

function TypeHelp() {
  const { t } = useTranslation();
  return (
    <Tooltip
      title={
        <div>
          {VARIABLE_TYPES.map((ty) => (
            <div key={ty}>{t(`scenarioDesigner.variables.typeHelp.${ty}`)}</div>
          ))}
        </div>
      }
    >
      <QuestionCircleOutlined className="vorn-designer-help" />
    </Tooltip>
  );
}

// The editor of one value of the given type.
function ValueEditor({
  type,
  value,
  params,
  onChange,
  nested,
}: {
  type: StartVariableType;
  value: unknown;
  params: UserParameter[];
  onChange: (v: unknown) => void;
  nested?: boolean;
}) {
  const { t } = useTranslation();
  switch (type) {
    case 'BOOLEAN':
      return (
        <Select
          aria-label={t('scenarioDesigner.variables.value')}
          value={Boolean(value)}
          onChange={onChange}
          options={[
            { value: true, label: t('scenarioDesigner.variables.yes') },
            { value: false, label: t('scenarioDesigner.variables.no') },
          ]}
        />
      );
    case 'NUMBER':
      return (
        <Input
          aria-label={t('scenarioDesigner.variables.value')}
          value={String(value ?? '')}
          maxLength={NUMBER_MAX}
          onChange={(e) => {
            const digits = e.target.value.replace(/[^\d]/g, '');
            onChange(digits === '' ? '' : Number(digits));
          }}
        />
      );
    case 'PARAM': {
      const keys = params.map((p) => p.key).filter((k): k is string => Boolean(k));
      return (
        <Select
          aria-label={t('scenarioDesigner.variables.value')}
          value={(value as string) || undefined}
          disabled={keys.length === 0}
          placeholder={t(
            keys.length === 0 ? 'scenarioDesigner.variables.noParams' : 'scenarioDesigner.variables.paramPlaceholder',
          )}
          onChange={onChange}
          options={keys.map((k) => ({ value: k, label: k }))}
        />
      );
    }
    case 'OBJECT':
      if (nested) return null;
      return <ObjectRows rows={(value as StartVariable[]) ?? []} params={params} onChange={onChange} />;
    default:
      return (
        <Input
          aria-label={t('scenarioDesigner.variables.value')}
          value={String(value ?? '')}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }
}

function TypeSelect({
  value,
  onChange,
  nested,
}: {
  value: StartVariableType;
  onChange: (t: StartVariableType) => void;
  nested?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <Tooltip title={t(`scenarioDesigner.variables.typeHelp.${value}`)}>
      <Select
        aria-label={t('scenarioDesigner.variables.type')}
        value={value}
        onChange={onChange}
        style={{ minWidth: 140 }}
        options={VARIABLE_TYPES.filter((ty) => !nested || ty !== 'OBJECT').map((ty) => ({
          value: ty,
          label: t(`scenarioDesigner.variables.types.${ty}`),
        }))}
      />
    </Tooltip>
  );
}

function ObjectRows({
  rows,
  params,
  onChange,
}: {
  rows: StartVariable[];
  params: UserParameter[];
  onChange: (v: StartVariable[]) => void;
}) {
  const { t } = useTranslation();
  const set = (i: number, patch: Partial<StartVariable>) =>
    onChange(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  return (
    <Flex vertical gap={8}>
      {rows.length === 0 && (
        <Typography.Text type="secondary">{t('scenarioDesigner.variables.noItems')}</Typography.Text>
      )}
      {rows.map((r, i) => (
        <div key={i} className="vorn-variable-object-row">
          <Flex justify="space-between" align="center">
            <Typography.Text strong>{t('scenarioDesigner.variables.row', { n: i + 1 })}</Typography.Text>
            <Button
              size="small"
              type="text"
              danger
              icon={<DeleteOutlined />}
              aria-label={t('scenarioDesigner.remove')}
              onClick={() => onChange(rows.filter((_, j) => j !== i))}
            />
          </Flex>
          <label>{t('scenarioDesigner.variables.name')}</label>
          <Input
            aria-label={t('scenarioDesigner.variables.name')}
            value={r.name}
            onChange={(e) => set(i, { name: e.target.value })}
          />
          <label>{t('scenarioDesigner.variables.type')}</label>
          <TypeSelect nested value={r.type} onChange={(ty) => set(i, { type: ty, value: defaultValue(ty) })} />
          <label>{t('scenarioDesigner.variables.value')}</label>
          <ValueEditor nested type={r.type} value={r.value} params={params} onChange={(v) => set(i, { value: v })} />
        </div>
      ))}
    </Flex>
  );
}

export function ValueDrawer({
  variable,
  params,
  onClose,
  onSave,
}: {
  variable: StartVariable | undefined;
  params: UserParameter[];
  onClose: () => void;
  onSave: (v: StartVariable) => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<StartVariable | undefined>(variable);
  useEffect(() => setDraft(variable), [variable]);
  if (!variable || !draft) return null;
  const ok = valueValid(draft.type, draft.value);
  return (
    <SideDrawer
      open
      size={500}
      title={t('scenarioDesigner.variables.valueTitle', { name: variable.name })}
      closeText={t('scenarioDesigner.cancel')}
      okText={t('scenarioDesigner.save')}
      okDisabled={!ok}
      onClose={onClose}
      onOk={() => onSave(draft)}
    >
      <Flex vertical gap={8}>
        <Flex gap={8} align="center">
          <Typography.Text>{t('scenarioDesigner.variables.type')}</Typography.Text>
          <TypeSelect value={draft.type} onChange={(ty) => setDraft({ ...draft, type: ty, value: defaultValue(ty) })} />
          {draft.type === 'OBJECT' && (
            <Button
              icon={<PlusOutlined />}
              aria-label="+"
              onClick={() =>
                setDraft({
                  ...draft,
                  value: [...((draft.value as StartVariable[]) ?? []), { name: '', type: 'STRING', value: '' }],
                })
              }
            />
          )}
        </Flex>
        <Typography.Text>{t('scenarioDesigner.variables.value')}</Typography.Text>
        <ValueEditor
          type={draft.type}
          value={draft.value}
          params={params}
          onChange={(v) => setDraft({ ...draft, value: v })}
        />
        {!ok && <Typography.Text type="danger">{t('scenarioDesigner.variables.valueInvalid')}</Typography.Text>}
      </Flex>
    </SideDrawer>
  );
}

export function StartVariablesDrawer({
  open,
  variables,
  params,
  saving,
  onClose,
  onSave,
}: {
  open: boolean;
  variables: StartVariable[];
  params: UserParameter[];
  saving: boolean;
  onClose: () => void;
  onSave: (list: StartVariable[]) => void;
}) {
  const { t } = useTranslation();
  const [list, setList] = useState<StartVariable[]>(variables);
  const [editing, setEditing] = useState<number | null>(null);
  const [shown, setShown] = useState(false);
  const names = useRef<(HTMLInputElement | null)[]>([]);
  useEffect(() => {
    if (open) {
      setList(variables);
      setShown(false);
    }
  }, [open, variables]);
  const problems = validateVariables(list);
  const duplicates = problems.find((p) => p.kind === 'duplicates');
  const save = () => {
    setShown(true);
    if (problems.length > 0) {
      const first = problems.find((p) => p.kind !== 'duplicates') as { index: number } | undefined;
      names.current[first?.index ?? 0]?.focus();
      return;
    }
    onSave(list);
  };
  return (
    <>
      <SideDrawer
        open={open}
        size="40%"
        title={t('scenarioDesigner.variables.title')}
        closeText={t('scenarioDesigner.variables.close')}
        okText={t('scenarioDesigner.save')}
        okDisabled={saving}
        onClose={onClose}
        onOk={save}
      >
        <Flex vertical gap={8}>
          <div className="vorn-variable-row vorn-variable-head">
            <Typography.Text strong>{t('scenarioDesigner.variables.name')}</Typography.Text>
            <Typography.Text strong>
              {t('scenarioDesigner.variables.value')} <TypeHelp />
            </Typography.Text>
            <span />
          </div>
          {list.length === 0 && <Empty description={t('scenarioDesigner.variables.empty')} />}
          {list.map((v, i) => {
            const bad = shown && problems.some((p) => p.kind !== 'duplicates' && p.index === i);
            return (
              <div className="vorn-variable-row" key={i} data-variable={v.name}>
                <Input
                  ref={(el) => {
                    names.current[i] = el?.input ?? null;
                  }}
                  status={bad ? 'error' : undefined}
                  aria-label={t('scenarioDesigner.variables.name')}
                  value={v.name}
                  onChange={(e) => setList(list.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))}
                />
                <Button onClick={() => setEditing(i)}>
                  {v.type ? t(`scenarioDesigner.variables.types.${v.type}`) : t('scenarioDesigner.variables.choose')}
                </Button>
                <Button
                  type="text"
                  danger
                  icon={<DeleteOutlined />}
                  aria-label={t('scenarioDesigner.remove')}
                  onClick={() => setList(list.filter((_, j) => j !== i))}
                />
              </div>
            );
          })}
          {duplicates && duplicates.kind === 'duplicates' && (
            <Typography.Text type="danger">
              {t('scenarioDesigner.variables.duplicates', { duplicateArray: duplicates.names.join(', ') })}
            </Typography.Text>
          )}
          <Button
            icon={<PlusOutlined />}
            onClick={() => setList([...list, { name: nextVariableName(list), type: 'STRING', value: '' }])}
          >
            {t('scenarioDesigner.variables.add')}
          </Button>
        </Flex>
      </SideDrawer>
      <ValueDrawer
        variable={editing === null ? undefined : list[editing]}
        params={params}
        onClose={() => setEditing(null)}
        onSave={(v) => {
          setList(list.map((x, j) => (j === editing ? v : x)));
          setEditing(null);
        }}
      />
    </>
  );
}
