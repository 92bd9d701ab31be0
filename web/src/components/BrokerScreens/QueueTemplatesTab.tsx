// The templates tab of a queue, shared by the RabbitMQ and Artemis areas: the template sidebar,
// the selected template's name and message fields, "Использовать шаблон", "Поделиться шаблоном",
// "Отмена" and "Сохранить изменения", and the unsaved-changes prompt.
import { Button, Empty, Flex, Spin } from 'antd';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CopyTemplateDrawer } from '../Templates/TemplateDrawers';
import { TemplateNameTitle, TemplateParamButtons, useQueueTemplates } from '../Templates/queueTemplates';
import { ShareTemplateModal, TemplatesList } from '../Templates/TemplatesList';
import { useFeature } from '../../lib/features';
import { usePrompt } from '../../lib/hooks/usePrompt';
import { toast } from '../../lib/toast';
import type { LocalParameter } from '../../redux/store';

export interface TemplateFields<V> {
  fromTemplate: (body: Record<string, unknown>) => V;
  errors: (v: V, name: string) => string[];
  toTemplate: (v: V, params: LocalParameter[]) => Record<string, unknown>;
  // The values with renamed placeholders.
  rename?: (v: V, renames: [string, string][]) => V;
  render: (p: {
    values: V;
    onChange: (v: V) => void;
    revision: number;
    params: LocalParameter[];
    onParams: (p: LocalParameter[]) => void;
  }) => ReactNode;
}

// The editing state of a template's form: its name, values and local parameters against the
// stored ones, the revision of the fields (a new one fills them afresh), the check before a save,
// and the local and global parameter drawers; renamed local parameters are renamed in the values.
export function useTemplateForm<V>(fields: TemplateFields<V> | undefined) {
  const [name, setName] = useState('');
  const [values, setValues] = useState<V>();
  const [params, setParams] = useState<LocalParameter[]>([]);
  const [saved, setSaved] = useState('');
  const [revision, setRevision] = useState(0);
  const [localOpen, setLocalOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const changed = values !== undefined && JSON.stringify([name, values, params]) !== saved;
  // The form filled with a stored template.
  const fill = (storedName: string, v: V, p: LocalParameter[]) => {
    setName(storedName);
    setValues(v);
    setParams(p);
    setSaved(JSON.stringify([storedName, v, p]));
    setRevision((r) => r + 1);
  };
  // Whether the values pass the fields' checks; what fails is shown.
  const checked = (): boolean => {
    if (!fields || values === undefined) return false;
    const problems = fields.errors(values, name);
    if (problems.length === 0) return true;
    toast.error('Validation Error', problems.join('\n'));
    return false;
  };
  const drawers = (
    <>
      <UserParamsDrawer
        open={localOpen}
        list={params}
        onClose={() => setLocalOpen(false)}
        onSave={(list, renames) => {
          setParams(list);
          if (values !== undefined && fields?.rename) setValues(fields.rename(values, renames));
          setRevision((r) => r + 1);
        }}
      />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
    </>
  );
  return {
    name,
    setName,
    values,
    setValues,
    params,
    setParams,
    revision,
    changed,
    fill,
    checked,
    drawers,
    openLocal: () => setLocalOpen(true),
    openGlobal: () => setGlobalOpen(true),
  };
}

export function TemplatesTab<V>({
  brokerType,
  brokerName,
  queueName,
  parent,
  fields,
  onUse,
}: {
  brokerType: string;
  brokerName: string;
  queueName: string;
  parent?: string;
  fields: TemplateFields<V>;
  onUse: (template: Record<string, unknown>) => void;
}) {
  const { t } = useTranslation();
  const sharing = useFeature('broker.shareTemplate');
  const [sharedId, setSharedId] = useState<number>();
  const form = useTemplateForm(fields);
  const { name, setName, values, setValues, params, setParams, revision, changed } = form;
  const { template, selectedId, update, list, copy } = useQueueTemplates({
    brokerName,
    queueName,
    brokerType,
    parent,
    changed,
    unsavedText: t('queueScreens.unsaved'),
    onRemovedSelected: () => setValues(undefined),
  });
  const load = () => {
    if (!template.data) return;
    const body = (template.data.template ?? {}) as Record<string, unknown>;
    const v = fields.fromTemplate(body);
    const p = Array.isArray(body.paramsV1) ? (body.paramsV1 as LocalParameter[]) : [];
    form.fill(template.data.name ?? '', v, p);
  };
  // loaded whenever the stored template arrives
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(load, [template.data]);
  usePrompt(t('queueScreens.unsaved'), changed);

  const save = () => {
    if (values === undefined || !form.checked()) return;
    update.mutate({
      name: name.trim(),
      queue: { name: queueName, brokerName, brokerType, type: 'QUEUE', ...(parent ? { parent } : {}) },
      template: fields.toTemplate(values, params),
    });
  };
  return (
    <Flex gap={16} align="stretch" className="vorn-templates">
      <TemplatesList {...list} />
      <div style={{ flex: 1, minWidth: 0 }} data-testid="template-form">
        {selectedId !== undefined && template.isLoading ? (
          <Spin />
        ) : values === undefined ? (
          <Empty description={t('queueScreens.chooseTemplate')} />
        ) : (
          <Flex vertical gap={12}>
            <Flex align="center" gap={8}>
              <TemplateNameTitle name={name} onChange={setName} />
              <span style={{ flex: 1 }} />
              <TemplateParamButtons onLocal={form.openLocal} onGlobal={form.openGlobal} />
            </Flex>
            {fields.render({ values, onChange: setValues, revision, params, onParams: setParams })}
            <Flex gap={8} justify="flex-end" wrap>
              <Button onClick={() => onUse(fields.toTemplate(values, params))}>{t('queueScreens.useTemplate')}</Button>
              {sharing && <Button onClick={() => setSharedId(selectedId)}>{t('queueScreens.shareTemplate')}</Button>}
              <Button disabled={!changed} onClick={load}>
                {t('action.cancel')}
              </Button>
              <Button type="primary" disabled={!changed || update.isPending} onClick={save}>
                {t('queueScreens.saveChanges')}
              </Button>
            </Flex>
          </Flex>
        )}
      </div>
      <CopyTemplateDrawer
        {...copy}
        kind={brokerType as 'RABBITMQ' | 'ARTEMIS'}
        initial={
          parent ? { broker: brokerName, address: parent, queue: queueName } : { broker: brokerName, queue: queueName }
        }
      />
      <ShareTemplateModal templateId={sharedId} onClose={() => setSharedId(undefined)} />
      {form.drawers}
    </Flex>
  );
}
