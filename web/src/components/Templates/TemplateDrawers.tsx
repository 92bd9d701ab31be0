// The create and copy drawers of a template, each holding the field set of one broker kind.
import { useQuery } from '@tanstack/react-query';
import { Form, Input, Select } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { endpoints } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import { SideDrawer } from '../common/SideDrawer';
import {
  dependentsOf,
  KIND_FORMS,
  offeredKinds,
  templateFormValid,
  type DependentField,
  type KindForm,
  type TemplateFormValues,
  type TemplateKind,
} from './templateForms';

const TEMPLATE_QUERIES = ['getTemplateHeaders', 'getAllTemplateHeaders', 'getAllTemplatedQueues'];
const KIND_LABELS: Record<TemplateKind, string> = {
  KAFKA: 'Kafka',
  NATS: 'NATS',
  RABBITMQ: 'RabbitMQ',
  REDIS: 'Redis',
  ARTEMIS: 'ActiveMQ / Artemis',
};

// A text that settles 500 ms after the last keystroke.
export function useSettled(value: string, ms = 500): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const id = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(id);
  }, [value, ms]);
  return settled;
}

function DependentSelect({
  field,
  values,
  disabled,
  onClear,
}: {
  field: DependentField;
  values: TemplateFormValues;
  disabled: boolean;
  onClear: () => void;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const settled = useSettled(search);
  const parent = values[field.dependsOn];
  // The broker's change clears the dependent search.
  useEffect(() => setSearch(''), [values.broker]);
  const list = useQuery({
    queryKey: ['templateFormList', field.name, values.broker, parent, field.searchable ? settled : ''],
    queryFn: () => field.load(values, field.searchable ? settled : ''),
    enabled: !!parent,
    placeholderData: (prev) => prev,
  });
  // A value that the newly loaded list does not hold is cleared.
  const current = values[field.name];
  useEffect(() => {
    if (list.data && !list.isPlaceholderData && current && !list.data.includes(current) && settled === '') onClear();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.data, list.isPlaceholderData]);
  return (
    <Form.Item
      name={field.name}
      label={t(field.label)}
      rules={[{ required: true, message: t('validation:requiredField') }]}
    >
      <Select
        aria-label={t(field.label)}
        placeholder={t(field.label)}
        disabled={disabled || !parent}
        loading={list.isFetching}
        listHeight={150}
        showSearch={field.searchable ? { filterOption: false, searchValue: search, onSearch: setSearch } : undefined}
        options={(list.data ?? []).map((n) => ({ value: n, label: n }))}
      />
    </Form.Item>
  );
}

// The name, the broker and the kind's lists. Reports its values and validity on every change.
export function TemplateKindForm({
  kind,
  initial,
  disabled,
  onChange,
}: {
  kind: TemplateKind;
  initial?: TemplateFormValues;
  disabled: boolean;
  onChange: (values: TemplateFormValues, valid: boolean) => void;
}) {
  const { t } = useTranslation();
  const spec: KindForm = KIND_FORMS[kind];
  const [form] = Form.useForm<TemplateFormValues>();
  const [values, setValues] = useState<TemplateFormValues>(initial ?? {});
  const brokers = useQuery({ queryKey: ['templateFormBrokers', kind], queryFn: spec.brokers });
  const report = (v: TemplateFormValues) => {
    setValues(v);
    onChange(v, templateFormValid(spec, v));
  };
  const reported = useRef(false);
  useEffect(() => {
    if (reported.current) return;
    reported.current = true;
    report(initial ?? {});
    // the first values once
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <Form
      form={form}
      layout="vertical"
      initialValues={initial}
      disabled={disabled}
      onValuesChange={(changed: TemplateFormValues) => {
        // A changed field clears the fields that depend on it.
        for (const name of Object.keys(changed))
          for (const d of dependentsOf(spec, name)) form.setFieldValue(d, undefined);
        report(form.getFieldsValue(true));
      }}
    >
      <Form.Item
        name="name"
        label={t('templatesArea.addLabel')}
        rules={[
          { required: true, message: t('validation:requiredField') },
          { whitespace: true, message: t('validation:requiredField') },
        ]}
      >
        <Input placeholder={t('templatesArea.namePlaceholder')} maxLength={128} />
      </Form.Item>
      <Form.Item
        name="broker"
        label={t(spec.brokerLabel)}
        rules={[{ required: true, message: t('validation:requiredField') }]}
      >
        <Select
          aria-label={t(spec.brokerLabel)}
          placeholder={t(spec.brokerLabel)}
          loading={brokers.isFetching}
          listHeight={150}
          options={(brokers.data ?? []).map((n) => ({ value: n, label: n }))}
        />
      </Form.Item>
      {spec.fields.map((f) => (
        <DependentSelect
          key={f.name}
          field={f}
          values={values}
          disabled={disabled}
          onClear={() => {
            form.setFieldValue(f.name, undefined);
            report(form.getFieldsValue(true));
          }}
        />
      ))}
    </Form>
  );
}

function useTemplateFormState() {
  const [values, setValues] = useState<TemplateFormValues>({});
  const [valid, setValid] = useState(false);
  return {
    values,
    valid,
    onChange: (v: TemplateFormValues, ok: boolean) => {
      setValues(v);
      setValid(ok);
    },
  };
}

// "Создать шаблон": the kind first, then its form; the backend stores its default body.
export function CreateTemplateDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const [kind, setKind] = useState<TemplateKind | undefined>();
  const state = useTemplateFormState();
  const available = useEndpointQuery('getBrokers', [], { enabled: open });
  const kinds = offeredKinds((available.data ?? []).map((b) => b.type));
  useEffect(() => {
    if (open) setKind(undefined);
  }, [open]);
  const create = useApiMutation(
    ({ k, v }: { k: TemplateKind; v: TemplateFormValues }) =>
      endpoints.addTemplate({
        brokerName: v.broker ?? '',
        brokerType: k,
        templateName: (v.name ?? '').trim(),
        ...KIND_FORMS[k].target(v),
      }),
    TEMPLATE_QUERIES,
    {
      onSuccess: () => {
        toast.success(t('templatesArea.added'));
        onClose();
      },
      onError: (e) => console.error(e),
    },
  );
  return (
    <SideDrawer
      open={open}
      title={t('templateDrawers.createTitle')}
      size="40%"
      closeText={t('action.cancel')}
      okText={t('action.confirm')}
      okDisabled={create.isPending || !kind || !state.valid}
      onOk={() => kind && create.mutate({ k: kind, v: state.values })}
      onClose={() => !create.isPending && onClose()}
    >
      <Form layout="vertical">
        <Form.Item label={t('templateDrawers.chooseKind')} required>
          <Select
            aria-label={t('templateDrawers.chooseKind')}
            placeholder={t('templateDrawers.chooseKind')}
            value={kind}
            onChange={setKind}
            options={kinds.map((k) => ({ value: k, label: KIND_LABELS[k] }))}
          />
        </Form.Item>
      </Form>
      {open && kind && (
        <TemplateKindForm key={kind} kind={kind} disabled={create.isPending} onChange={state.onChange} />
      )}
    </SideDrawer>
  );
}

// "Копировать шаблон": the form of the template's kind, filled from the caller's values.
export function CopyTemplateDrawer({
  open,
  templateId,
  kind,
  initial,
  onClose,
}: {
  open: boolean;
  templateId?: number;
  kind: TemplateKind;
  initial?: TemplateFormValues;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const state = useTemplateFormState();
  const copy = useApiMutation(
    (v: TemplateFormValues) =>
      endpoints.copyTemplate(templateId!, {
        templateName: (v.name ?? '').trim(),
        brokerName: v.broker ?? '',
        brokerType: kind,
        ...KIND_FORMS[kind].target(v),
      }),
    TEMPLATE_QUERIES,
    {
      onSuccess: () => {
        toast.success(t('templatesArea.copied'));
        onClose();
      },
      onError: (e) => console.error(e),
    },
  );
  return (
    <SideDrawer
      open={open}
      title={t('templateDrawers.copyTitle')}
      size="40%"
      closeText={t('action.cancel')}
      okText={t('action.confirm')}
      okDisabled={copy.isPending || !state.valid || templateId === undefined}
      onOk={() => copy.mutate(state.values)}
      onClose={() => !copy.isPending && onClose()}
    >
      {open && (
        <TemplateKindForm
          key={`${templateId}`}
          kind={kind}
          initial={initial}
          disabled={copy.isPending}
          onChange={state.onChange}
        />
      )}
    </SideDrawer>
  );
}
