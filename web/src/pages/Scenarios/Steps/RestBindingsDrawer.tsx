// The REST step's bindings: the body mapping (a JSON value naming response fields and the
// variables that receive them) and the header mapping rows.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Checkbox, Input, Table, Tabs } from 'antd';
import { useTranslation } from 'react-i18next';
import { CodeEditor } from '../../../components/common/CodeEditor/CodeEditor';
import type { StepNodeData } from '../Designer/stepContract';
import { mappingsOf, mappingsPatch, newHeaderBinding, type HeaderBinding } from './RestStepLogic';
import { HelpCode, StepFormDrawer, useDrawerForm } from './stepForms/drawerForm';

const BODY_EXAMPLE = `{
  "data": {
    "id": "%{orderId}",
    "items": [{ "sku": "%{firstSku}" }]
  }
}`;

function BodyHelp() {
  const { t } = useTranslation();
  return (
    <div>
      <p>{t('scenarioRestStep.bodyHelp.intro')}</p>
      <p>{t('scenarioRestStep.bodyHelp.example')}</p>
      <HelpCode>{BODY_EXAMPLE}</HelpCode>
    </div>
  );
}

export function HeaderBindingRows({
  rows,
  readOnly,
  onChange,
}: {
  rows: HeaderBinding[];
  readOnly: boolean;
  onChange: (rows: HeaderBinding[]) => void;
}) {
  const { t } = useTranslation();
  const set = (i: number, patch: Partial<HeaderBinding>) =>
    onChange(rows.map((r, n) => (n === i ? { ...r, ...patch } : r)));
  return (
    <div data-testid="rest-header-bindings">
      <Table<HeaderBinding & { __row: number }>
        size="small"
        pagination={false}
        rowKey="__row"
        dataSource={rows.map((r, i) => ({ ...r, __row: i }))}
        locale={{ emptyText: t('scenarioSteps.common.noRows') }}
        columns={[
          {
            key: 'enabled',
            width: 48,
            render: (_, r) => (
              <Checkbox
                aria-label={`enabled-${r.__row}`}
                checked={r.enabled}
                disabled={readOnly}
                onChange={(e) => set(r.__row, { enabled: e.target.checked })}
              />
            ),
          },
          {
            key: 'header',
            title: t('scenarioRestStep.header'),
            render: (_, r) => (
              <Input
                size="small"
                aria-label={`${t('scenarioRestStep.header')} ${r.__row + 1}`}
                value={r.header}
                disabled={readOnly}
                onChange={(e) => set(r.__row, { header: e.target.value })}
              />
            ),
          },
          {
            key: 'propertyName',
            title: t('scenarioRestStep.variable'),
            render: (_, r) => (
              <Input
                size="small"
                aria-label={`${t('scenarioRestStep.variable')} ${r.__row + 1}`}
                value={r.propertyName}
                disabled={readOnly}
                onChange={(e) => set(r.__row, { propertyName: e.target.value })}
              />
            ),
          },
          {
            key: 'remove',
            width: 48,
            render: (_, r) => (
              <Button
                type="text"
                size="small"
                aria-label={`${t('scenarioSteps.common.remove')} ${r.__row + 1}`}
                icon={<DeleteOutlined />}
                disabled={readOnly}
                onClick={() => onChange(rows.filter((_x, n) => n !== r.__row))}
              />
            ),
          },
        ]}
      />
      {!readOnly && (
        <Button
          style={{ marginTop: 8 }}
          icon={<PlusOutlined />}
          onClick={() => onChange([...rows, newHeaderBinding()])}
        >
          {t('scenarioSteps.common.add')}
        </Button>
      )}
    </div>
  );
}

export function RestBindingsDrawer({
  open,
  data,
  readOnly,
  onSave,
  onClose,
}: {
  open: boolean;
  data: StepNodeData;
  readOnly: boolean;
  onSave: (patch: Partial<StepNodeData>) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const { form, setForm, revision, reset, changed } = useDrawerForm(open, mappingsOf(data));
  return (
    <StepFormDrawer
      open={open}
      width="50%"
      title={t('scenarioRestStep.editBindings')}
      help={<BodyHelp />}
      readOnly={readOnly}
      changed={changed}
      onReset={reset}
      onSave={() => onSave(mappingsPatch(form))}
      onClose={onClose}
    >
      <Tabs
        items={[
          {
            key: 'body',
            label: t('scenarioRestStep.tabs.body'),
            children: (
              <div>
                <CodeEditor
                  key={revision}
                  initialValue={form.bindingRules}
                  language="json"
                  beautify
                  readOnly={readOnly}
                  height={360}
                  onChange={(bindingRules) => setForm((f) => ({ ...f, bindingRules }))}
                />
              </div>
            ),
          },
          {
            key: 'headers',
            label: t('scenarioRestStep.tabs.headers'),
            children: (
              <HeaderBindingRows
                rows={form.headersBindingRules}
                readOnly={readOnly}
                onChange={(headersBindingRules) => setForm((f) => ({ ...f, headersBindingRules }))}
              />
            ),
          },
        ]}
      />
    </StepFormDrawer>
  );
}
