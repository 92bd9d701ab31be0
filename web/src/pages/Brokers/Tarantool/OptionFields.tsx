// The "Дополнительные параметры" section of the queue and task forms: closed, it empties the
// options; opened, it shows the option fields of the queue type.
import { Checkbox, Collapse, Form, Input, InputNumber, type FormInstance } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { TipLabel } from './common';
import { optionsRequest, type OptionField } from './tarantoolLogic';
import { TimeInputField } from './TimeInputField';

const TIPPED = [
  'on_task_change',
  'if_not_exists',
  'storage_mode',
  'capacity',
  'pri',
  'ttl',
  'ttr',
  'delay',
  'timeout',
  'utube',
];

export function OptionFields({
  form,
  fields,
  open,
  onOpen,
}: {
  form: FormInstance;
  fields: OptionField[];
  open: boolean;
  onOpen: (open: boolean) => void;
}) {
  const { t } = useTranslation();
  const label = (name: string) => (
    <TipLabel
      label={t(`tarantoolArea.options.${name}`)}
      tip={TIPPED.includes(name) ? t(`tarantoolArea.options.${name}Tip`) : undefined}
    />
  );
  return (
    <Collapse
      activeKey={open ? ['options'] : []}
      onChange={(k) => {
        const next = (Array.isArray(k) ? k : [k]).includes('options');
        onOpen(next);
        if (!next) form.setFieldValue('options', {});
        else {
          const checks = Object.fromEntries(fields.filter((f) => f.kind === 'check').map((f) => [f.name, false]));
          form.setFieldValue('options', { ...checks, ...(form.getFieldValue('options') ?? {}) });
        }
      }}
      items={[
        {
          key: 'options',
          label: t('tarantoolArea.options.section'),
          forceRender: false,
          children: fields.map((f) => {
            const name = ['options', f.name];
            const text = t(`tarantoolArea.options.${f.name}`);
            switch (f.kind) {
              case 'check':
                return (
                  <Form.Item key={f.name} name={name} valuePropName="checked" preserve={false}>
                    <Checkbox aria-label={text}>{label(f.name)}</Checkbox>
                  </Form.Item>
                );
              case 'number':
                return (
                  <Form.Item
                    key={f.name}
                    name={name}
                    label={label(f.name)}
                    preserve={false}
                    normalize={(v: number | null) => (v === null ? undefined : v)}
                  >
                    <InputNumber aria-label={text} style={{ width: '100%' }} />
                  </Form.Item>
                );
              case 'duration':
                return (
                  <TimeInputField
                    key={f.name}
                    name={name}
                    label={label(f.name)}
                    ariaLabel={text}
                    outputUnit="microseconds"
                  />
                );
              default:
                return (
                  <Form.Item key={f.name} name={name} label={label(f.name)} preserve={false}>
                    <Input aria-label={text} placeholder={t('tarantoolArea.enterValue')} />
                  </Form.Item>
                );
            }
          }),
        },
      ]}
    />
  );
}

// The section's state in a creation form: its fields for the queue type (none without any), the
// options to send (empty while closed) and the reset with the form.
export function useOptionSection(form: FormInstance, onChange: () => void) {
  const [open, setOpen] = useState(false);
  return {
    reset: () => setOpen(false),
    options: (values: Record<string, unknown> | undefined) => optionsRequest(open ? values : {}),
    render: (fields: OptionField[]) =>
      fields.length > 0 ? (
        <OptionFields
          form={form}
          fields={fields}
          open={open}
          onOpen={(o) => {
            setOpen(o);
            onChange();
          }}
        />
      ) : null,
  };
}
