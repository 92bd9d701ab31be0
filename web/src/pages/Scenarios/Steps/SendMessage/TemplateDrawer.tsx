// The send step's template drawer: the template's name, the message fields of its broker kind
// with the local and global parameter tools, "Обновить" (the chosen template updated),
// "Скопировать как новый" (a new internal template of the same queue, made the step's template)
// and "Отмена". Read-only while the step's broker is unavailable.
import { Button, ConfigProvider, Flex, Input, Spin } from 'antd';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { TemplateParamButtons } from '../../../../components/Templates/queueTemplates';
import { templateParams } from '../../../../components/Templates/templateLogic';
import { endpoints, type TemplateRecord } from '../../../../lib/api/endpoints';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { useTemplateForm } from '../../../../components/BrokerScreens/TemplatesTab';
import { EditDrawerButtons, StepDrawer } from '../common/EditorButton';
import { useTemplateKindFields } from './templateKinds';

const HEADER_LISTS = ['getTemplateHeaders', 'getAllTemplateHeaders', 'getAllTemplatedQueues'];

export interface TemplateTarget {
  broker: string;
  queue: string;
  parent?: string;
  kind: string;
}

export function TemplateDrawer({
  open,
  templateId,
  template,
  target,
  readOnly,
  onCopied,
  onClose,
}: {
  open: boolean;
  templateId: number | undefined;
  template: TemplateRecord | undefined;
  target: TemplateTarget;
  readOnly: boolean;
  onCopied: (id: number) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const fields = useTemplateKindFields(target.kind, target.broker, target.queue);
  const form = useTemplateForm(fields);
  const { name, setName, values, setValues, params, setParams, revision, changed, checked } = form;

  // The form is filled from the stored template each time the drawer opens.
  useEffect(() => {
    if (!open || !template || !fields) return;
    const body = (template.template ?? {}) as Record<string, unknown>;
    form.fill(template.name ?? '', fields.fromTemplate(body), templateParams(body));
    // refilled on opening and when the stored template arrives
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, template, !!fields]);

  const queue = {
    name: target.queue,
    brokerName: target.broker,
    brokerType: target.kind,
    type: fields?.queueType ?? 'QUEUE',
    ...(fields?.usesParent && target.parent ? { parent: target.parent } : {}),
  };
  const update = useApiMutation(
    () =>
      endpoints.updateTemplate(templateId!, {
        name: name.trim(),
        queue,
        template: fields!.toTemplate(values, params),
      }),
    () => (name.trim() !== (template?.name ?? '') ? [...HEADER_LISTS, 'getTemplate'] : ['getTemplate']),
    {
      onSuccess: () => {
        toast.success(t('templatesArea.updated'));
        onClose();
      },
    },
  );
  const copy = useApiMutation(
    () =>
      endpoints.addTemplate({
        brokerName: target.broker,
        queueName: target.queue,
        brokerType: target.kind,
        templateName: name.trim(),
        ...(fields?.usesParent && target.parent ? { parent: target.parent } : {}),
        internal: true,
        body: fields!.toTemplate(values, params),
      }),
    HEADER_LISTS,
    {
      onSuccess: (header) => {
        toast.success(t('scenarioSteps.send.copied'));
        if (header.id !== undefined) onCopied(header.id);
        onClose();
      },
    },
  );
  const busy = update.isPending || copy.isPending;
  const title = `${readOnly ? t('scenarioSteps.send.drawerView') : t('scenarioSteps.send.drawerEdit')} ${template?.name ?? ''}`;

  return (
    <StepDrawer
      open={open}
      title={title}
      width="60%"
      onClose={onClose}
      footer={
        <EditDrawerButtons readOnly={readOnly} onClose={onClose}>
          <Button disabled={!changed || busy} onClick={() => checked() && copy.mutate(undefined)}>
            {t('scenarioSteps.send.copyAsNew')}
          </Button>
          <Button type="primary" disabled={!changed || busy} onClick={() => checked() && update.mutate(undefined)}>
            {t('scenarioSteps.send.update')}
          </Button>
        </EditDrawerButtons>
      }
    >
      {!fields || values === undefined ? (
        <Spin />
      ) : (
        <Flex vertical gap={12} data-testid="step-template-form">
          <Flex gap={8} align="center">
            <Input
              aria-label={t('templatesArea.namePlaceholder')}
              placeholder={t('templatesArea.namePlaceholder')}
              maxLength={128}
              value={name}
              disabled={readOnly}
              onChange={(e) => setName(e.target.value)}
            />
            {!readOnly && <TemplateParamButtons onLocal={form.openLocal} onGlobal={form.openGlobal} />}
          </Flex>
          {/* read-only: the fields are shown but take no input */}
          <ConfigProvider componentDisabled={readOnly}>
            <div key={revision} inert={readOnly}>
              {fields.render({ values, onChange: setValues, revision, params, onParams: setParams })}
            </div>
          </ConfigProvider>
        </Flex>
      )}
      {form.drawers}
    </StepDrawer>
  );
}
