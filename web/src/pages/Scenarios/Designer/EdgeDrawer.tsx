// The drawers of the connection chips: the script of a plain or timeout connection, the script and
// condition of a gateway connection, and the error handling and script of an error connection.
import { QuestionCircleOutlined } from '@ant-design/icons';
import { Button, Form, Input, Select, Tabs, Tooltip, Typography } from 'antd';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../../../components/common/SideDrawer';
import { ScriptEditor, useScriptFindings } from '../Script/ScriptEditor';
import type { EdgeTab } from './designerContext';
import { referenceValue } from './logic/globalErrors';
import type { CanvasEdge, EdgeData, GlobalError } from './logic/model';

export interface EdgeDrawerProps {
  edge: CanvasEdge | undefined;
  tab: EdgeTab;
  globalErrors: GlobalError[];
  readOnly: boolean;
  onClose: () => void;
  onSave: (edgeId: string, data: EdgeData, error?: GlobalError) => void;
}

function Help({ text }: { text: string }) {
  return (
    <Tooltip title={<span style={{ whiteSpace: 'pre-line' }}>{text}</span>}>
      <QuestionCircleOutlined className="vorn-designer-help" />
    </Tooltip>
  );
}

const orUndefined = (s: string | undefined) => (s && s.trim() !== '' ? s : undefined);

// The tab of a connection's own script, in the gateway and error drawers.
const scriptTab = (label: string, script: string, onChange: (s: string) => void, readOnly: boolean) => ({
  key: 'script',
  label,
  children: <ScriptEditor value={script} onChange={onChange} readOnly={readOnly} />,
});

// The frame the three drawers share: a title with its help tooltip, "Отмена" and "Сохранить".
function EdgeFrame({
  name,
  okDisabled,
  onOk,
  onClose,
  extra,
  children,
}: {
  name: 'script' | 'gateway' | 'error';
  okDisabled: boolean;
  onOk: () => void;
  onClose: () => void;
  extra?: ReactNode;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <SideDrawer
      open
      size={720}
      title={
        <span>
          {t(`scenarioDesigner.edge.${name}Title`)} <Help text={t(`scenarioDesigner.edge.${name}Help`)} />
        </span>
      }
      extra={extra}
      closeText={t('scenarioDesigner.cancel')}
      okText={t('scenarioDesigner.save')}
      okDisabled={okDisabled}
      onClose={onClose}
      onOk={onOk}
    >
      {children}
    </SideDrawer>
  );
}

export function EdgeDrawer(p: EdgeDrawerProps) {
  const kind = p.edge?.sourceHandle ?? p.edge?.type ?? 'DEFAULT';
  if (!p.edge) return null;
  if (kind === 'GATEWAY') return <GatewayEdgeDrawer {...p} edge={p.edge} />;
  if (kind === 'ERROR_BOUNDARY_EVENT') return <ErrorEdgeDrawer {...p} edge={p.edge} />;
  return <ScriptEdgeDrawer {...p} edge={p.edge} />;
}

function ScriptEdgeDrawer({ edge, readOnly, onClose, onSave }: EdgeDrawerProps & { edge: CanvasEdge }) {
  const [script, setScript] = useState(edge.data?.script ?? '');
  const findings = useScriptFindings(script);
  return (
    <EdgeFrame
      name="script"
      okDisabled={readOnly || findings.length > 0}
      onClose={onClose}
      onOk={() => onSave(edge.id, { ...edge.data, script: orUndefined(script) })}
    >
      <ScriptEditor value={edge.data?.script ?? ''} onChange={setScript} readOnly={readOnly} />
    </EdgeFrame>
  );
}

function GatewayEdgeDrawer({ edge, tab, readOnly, onClose, onSave }: EdgeDrawerProps & { edge: CanvasEdge }) {
  const { t } = useTranslation();
  const [active, setActive] = useState<string>(tab === 'condition' ? 'condition' : 'script');
  const [script, setScript] = useState(edge.data?.script ?? '');
  const [condition, setCondition] = useState(edge.data?.conditionExpression ?? '');
  const bad = useScriptFindings(script).length + useScriptFindings(condition).length > 0;
  return (
    <EdgeFrame
      name="gateway"
      okDisabled={readOnly || bad}
      onClose={onClose}
      onOk={() =>
        onSave(edge.id, { ...edge.data, script: orUndefined(script), conditionExpression: orUndefined(condition) })
      }
    >
      <Tabs
        activeKey={active}
        onChange={setActive}
        items={[
          scriptTab(t('scenarioDesigner.edge.scriptTab'), script, setScript, readOnly),
          {
            key: 'condition',
            label: t('scenarioDesigner.edge.conditionTab'),
            children: (
              <>
                <Typography.Title level={5}>
                  {t('scenarioDesigner.edge.custom')} <Help text={t('scenarioDesigner.edge.conditionHelp')} />
                </Typography.Title>
                <ScriptEditor
                  value={edge.data?.conditionExpression ?? ''}
                  onChange={setCondition}
                  readOnly={readOnly}
                  height={240}
                />
              </>
            ),
          },
        ]}
      />
    </EdgeFrame>
  );
}

const ERROR_FIELDS = ['code', 'message', 'variableCode', 'variableMessage'] as const;
type ErrorField = (typeof ERROR_FIELDS)[number];

interface ErrorForm extends Partial<Record<ErrorField, string>> {
  ref?: string;
}

// The form of the error `ref`: each field from the first of `sources` that holds it, else empty.
function errorForm(ref: string | undefined, ...sources: (Partial<Record<ErrorField, string>> | undefined)[]) {
  const form: ErrorForm = { ref };
  for (const f of ERROR_FIELDS) form[f] = sources.find((s) => s?.[f] !== undefined && s[f] !== null)?.[f] ?? '';
  return form;
}

function ErrorEdgeDrawer({
  edge,
  tab,
  globalErrors,
  readOnly,
  onClose,
  onSave,
}: EdgeDrawerProps & { edge: CanvasEdge }) {
  const { t } = useTranslation();
  const initial = useMemo<ErrorForm>(() => {
    const ref = edge.data?.refToGlobalVariable?.value;
    const g = globalErrors.find((x) => x.refToGlobalVariable.value === ref);
    return errorForm(ref, g, edge.data);
  }, [edge, globalErrors]);
  const [form, setForm] = useState<ErrorForm>(initial);
  const [script, setScript] = useState(edge.data?.script ?? '');
  const [typed, setTyped] = useState('');
  const [created, setCreated] = useState<GlobalError[]>([]);
  const [active, setActive] = useState<string>(tab === 'script' ? 'script' : 'error');
  useEffect(() => setForm(initial), [initial]);
  const findings = useScriptFindings(script);

  const known = [
    ...globalErrors,
    ...created.filter((c) => !globalErrors.some((g) => g.refToGlobalVariable.value === c.refToGlobalVariable.value)),
  ];
  const options = [
    { value: '', label: t('scenarioDesigner.edge.notSet') },
    ...known.map((g) => ({ value: g.refToGlobalVariable.value, label: g.refToGlobalVariable.label })),
  ];
  const typedValue = referenceValue(typed);
  if (typed.trim() !== '' && typedValue !== '' && !options.some((o) => o.value === typedValue)) {
    options.push({ value: `new:${typed}`, label: typed });
  }
  const chosen = known.find((g) => g.refToGlobalVariable.value === form.ref);
  const fields = ERROR_FIELDS;
  const valid = !form.ref || fields.every((f) => (form[f] ?? '').trim() !== '');
  const changed = JSON.stringify(form) !== JSON.stringify(initial) || script !== (edge.data?.script ?? '');

  const save = () => {
    const data: EdgeData = { ...edge.data, script: orUndefined(script) };
    delete data.refToGlobalVariable;
    delete data.name;
    for (const f of fields) delete data[f];
    let error: GlobalError | undefined;
    if (form.ref && chosen) {
      error = {
        ...chosen,
        code: form.code,
        message: form.message,
        variableCode: form.variableCode,
        variableMessage: form.variableMessage,
      };
      data.refToGlobalVariable = chosen.refToGlobalVariable;
      data.name = chosen.refToGlobalVariable.value;
      for (const f of fields) if (orUndefined(form[f])) data[f] = form[f];
    }
    onSave(edge.id, data, error);
  };

  return (
    <EdgeFrame
      name="error"
      extra={
        <Button
          onClick={() => {
            setForm(initial);
            setScript(edge.data?.script ?? '');
          }}
        >
          {t('scenarioDesigner.edge.clear')}
        </Button>
      }
      okDisabled={readOnly || !valid || !changed || findings.length > 0}
      onClose={onClose}
      onOk={save}
    >
      <Tabs
        activeKey={active}
        onChange={setActive}
        items={[
          {
            key: 'error',
            label: t('scenarioDesigner.edge.errorTab'),
            children: (
              <Form layout="vertical">
                <Form.Item label={t('scenarioDesigner.edge.reference')}>
                  <Select
                    showSearch={{
                      onSearch: setTyped,
                      filterOption: (input, o) =>
                        String(o?.label ?? '')
                          .toLowerCase()
                          .includes(input.toLowerCase()),
                    }}
                    value={form.ref ?? ''}
                    options={options}
                    disabled={readOnly}
                    aria-label={t('scenarioDesigner.edge.reference')}
                    onChange={(v: string) => {
                      setTyped('');
                      if (v.startsWith('new:')) {
                        const label = v.slice(4);
                        const g: GlobalError = {
                          refToGlobalVariable: { label, value: referenceValue(label) },
                          title: referenceValue(label),
                        };
                        setCreated((c) => [...c, g]);
                        setForm(errorForm(g.refToGlobalVariable.value));
                        return;
                      }
                      const g = known.find((x) => x.refToGlobalVariable.value === v);
                      setForm(g ? errorForm(v, g) : errorForm(undefined));
                    }}
                  />
                </Form.Item>
                {form.ref &&
                  fields.map((f) => (
                    <Form.Item
                      key={f}
                      required
                      label={t(`scenarioDesigner.edge.${f}`)}
                      validateStatus={(form[f] ?? '').trim() === '' ? 'error' : undefined}
                    >
                      <Input
                        value={form[f]}
                        disabled={readOnly}
                        aria-label={t(`scenarioDesigner.edge.${f}`)}
                        onChange={(e) => setForm((x) => ({ ...x, [f]: e.target.value }))}
                      />
                    </Form.Item>
                  ))}
              </Form>
            ),
          },
          scriptTab(t('scenarioDesigner.edge.scriptTab'), script, setScript, readOnly),
        ]}
      />
    </EdgeFrame>
  );
}
