// The type drawer of one parameter: the type choice and the fields of the chosen type.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Checkbox, DatePicker, Flex, Form, Input, Select, Tooltip, Typography } from 'antd';
import dayjs from 'dayjs';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { SideDrawer } from '../common/SideDrawer';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { uploadDirect } from '../../lib/api/upload';
import { toast } from '../../lib/toast';
import { PARAM_TYPES, regexpValid, startValue, validateParam, type ParamType, type ParamValue } from './paramLogic';

const EXCEL_SUBTYPES = ['COLUMN', 'RANDOM_COLUMN', 'RANDOM_COLUMN_VALUE', 'ROW', 'RANDOM_ROW', 'RANDOM_ROW_VALUE'];

// Numbers only, no minus sign.
const digits = (s: string) => s.replace(/[^\d]/g, '');

function asList(data: unknown, member: string): { id?: number; name?: string }[] {
  if (Array.isArray(data)) return data as { id?: number; name?: string }[];
  const inner = (data as Record<string, unknown> | undefined)?.[member];
  return Array.isArray(inner) ? (inner as { id?: number; name?: string }[]) : [];
}

function RestFields({ value, set, errors }: FieldsProps) {
  const { t } = useTranslation();
  const collections = useEndpointQuery('getCollections', [], { meta: { silent: true } });
  const collectionId = Number(value.collectionId);
  const requests = useEndpointQuery('getRequests', [collectionId], {
    enabled: collectionId > 0,
    meta: { silent: true },
  });
  return (
    <>
      <Field label={t('templateParams.drawer.collection')} error={errors.collectionId} required>
        <Select
          value={value.collectionId as number | undefined}
          onChange={(v) => set({ collectionId: v, requestId: undefined })}
          options={asList(collections.data, 'collections').map((c) => ({ value: c.id, label: c.name }))}
        />
      </Field>
      <Field label={t('templateParams.drawer.request')} error={errors.requestId} required>
        <Select
          disabled={!(collectionId > 0)}
          value={value.requestId as number | undefined}
          onChange={(v) => set({ requestId: v })}
          options={asList(requests.data, 'requests').map((r) => ({ value: r.id, label: r.name }))}
        />
      </Field>
      <Field label={t('templateParams.drawer.jsonPath')} error={errors.jsonPath} required>
        <Input
          placeholder="$.data.id"
          value={(value.jsonPath as string) ?? ''}
          onChange={(e) => set({ jsonPath: e.target.value })}
        />
      </Field>
    </>
  );
}

function ExcelFields({ value, set, errors }: FieldsProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const upload = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    const form = new FormData();
    form.append('file', file, file.name);
    try {
      const r = await uploadDirect('/core/resources/params', form);
      if (!r.ok) throw new Error(String(r.status));
      const answer = (await r.json()) as { name?: string };
      set({ path: answer.name });
      toast.success(t('templateParams.drawer.excelUploaded'));
    } catch {
      toast.error(t('error'), t('anErrorOccured'));
    } finally {
      setBusy(false);
    }
  };
  const ready = !!value.path;
  return (
    <>
      <Field label="Excel" error={errors.path} required>
        <input type="file" accept=".xlsx,.xls" disabled={busy} onChange={(e) => void upload(e.target.files?.[0])} />
      </Field>
      <Typography.Paragraph>
        {t('templateParams.drawer.fileName')}: {(value.path as string) ?? ''}
      </Typography.Paragraph>
      <Field label={t('templateParams.drawer.sheet')} error={errors.sheet} required>
        <Input
          disabled={!ready}
          value={(value.sheet as string) ?? ''}
          onChange={(e) => set({ sheet: e.target.value })}
        />
      </Field>
      <Field label={t('templateParams.drawer.subType')} error={errors.subType} required>
        <Select
          disabled={!ready}
          value={value.subType as string | undefined}
          onChange={(v) => set({ subType: v })}
          options={EXCEL_SUBTYPES.map((s) => ({ value: s, label: t(`templateParams.excelSubTypes.${s}`) }))}
        />
      </Field>
      <Field label={t('templateParams.drawer.index')} error={errors.index} required>
        <Input
          disabled={!ready}
          value={(value.index as string) ?? ''}
          onChange={(e) => {
            const n = digits(e.target.value);
            set({ index: n === '' ? undefined : Number(n) });
          }}
        />
      </Field>
      <Checkbox disabled={!ready} checked={!!value.headers} onChange={(e) => set({ headers: e.target.checked })}>
        {t('templateParams.drawer.headers')}
      </Checkbox>
    </>
  );
}

interface FieldsProps {
  value: Record<string, unknown>;
  set: (patch: Record<string, unknown>) => void;
  errors: Record<string, string>;
}

function Field({
  label,
  error,
  required,
  children,
}: {
  label: string;
  error?: string;
  required?: boolean;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Form.Item
      label={label}
      required={required}
      validateStatus={error ? 'error' : undefined}
      help={error ? t(`validation:${error}`) : undefined}
    >
      {children}
    </Form.Item>
  );
}

function TypeFields({ value, set, errors, onRegexpBlur }: FieldsProps & { onRegexpBlur: () => void }) {
  const { t } = useTranslation();
  const text = (
    name: string,
    label: string,
    placeholder = t('templateParams.drawer.placeholder'),
    filter?: (s: string) => string,
    onBlur?: () => void,
  ) => (
    <Field label={label} error={errors[name]}>
      <Input
        aria-label={label}
        placeholder={placeholder}
        value={value[name] === undefined ? '' : String(value[name])}
        onChange={(e) => {
          if (!filter) return set({ [name]: e.target.value });
          const n = filter(e.target.value);
          set({ [name]: n === '' ? undefined : Number(n) });
        }}
        onBlur={onBlur}
      />
    </Field>
  );
  const date = (name: 'from' | 'to', label: string, time: boolean) => (
    <Field label={label} error={errors[name]}>
      <DatePicker
        aria-label={label}
        showTime={time}
        value={value[name] ? dayjs(value[name] as Date) : null}
        onChange={(d) => set({ [name]: d ? d.toDate() : undefined })}
      />
    </Field>
  );
  switch (value.type as ParamType) {
    case 'STRING':
    case 'DEFAULT':
      return text('value', t('templateParams.drawer.value'));
    case 'RANDOM_REGEXP':
      return text('value', t('templateParams.drawer.value'), undefined, undefined, onRegexpBlur);
    case 'RANDOM_STRING':
      return text('length', t('templateParams.drawer.length'), t('templateParams.drawer.lengthPlaceholder'), digits);
    case 'RANDOM_LONG':
      return (
        <>
          {text('from', t('templateParams.drawer.from'), undefined, digits)}
          {text('to', t('templateParams.drawer.to'), undefined, digits)}
        </>
      );
    case 'RANDOM_NUMERIC':
      return (
        <>
          {text('precision', t('templateParams.drawer.precision'), undefined, digits)}
          {text('scale', t('templateParams.drawer.scale'), undefined, digits)}
        </>
      );
    case 'RANDOM_DATE':
    case 'RANDOM_DATE_TIME':
    case 'RANDOM_TIME': {
      const format = { RANDOM_DATE: 'yyyy-MM-dd', RANDOM_DATE_TIME: 'yyyy-MM-dd hh:mm:ss', RANDOM_TIME: 'hh:mm:ss' }[
        value.type as 'RANDOM_DATE'
      ];
      return (
        <>
          {text('format', t('templateParams.drawer.format'), format)}
          {date('from', t('templateParams.drawer.from'), value.type !== 'RANDOM_DATE')}
          {date('to', t('templateParams.drawer.to'), value.type !== 'RANDOM_DATE')}
        </>
      );
    }
    case 'CURRENT_DATE':
      return text('value', t('templateParams.drawer.format'), 'yyyy-MM-dd');
    case 'CURRENT_DATE_TIME':
      return text('value', t('templateParams.drawer.format'), 'yyyy-MM-dd hh:mm:ss');
    case 'RANDOM_DICTIONARY':
      return (
        <Field label={t('templateParams.drawer.dictionary')} error={errors.dictionary}>
          <Select
            mode="tags"
            aria-label={t('templateParams.drawer.dictionary')}
            tokenSeparators={[';']}
            placeholder={t('templateParams.drawer.placeholder')}
            value={(value.dictionary as string[]) ?? []}
            onChange={(v) => set({ dictionary: v })}
            open={false}
          />
        </Field>
      );
    case 'REST':
      return <RestFields value={value} set={set} errors={errors} />;
    case 'EXCEL':
      return <ExcelFields value={value} set={set} errors={errors} />;
    default:
      return null;
  }
}

export function ParamTypeDrawer({
  open,
  paramKey,
  value,
  global,
  onSave,
  onClose,
}: {
  open: boolean;
  paramKey: string;
  value: ParamValue | undefined;
  global: boolean;
  onSave: (value: ParamValue) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<Record<string, unknown>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  useEffect(() => {
    if (open) {
      setDraft({ ...(value ?? {}) });
      setErrors({});
    }
  }, [open, value]);
  const types = PARAM_TYPES.filter((ty) => !(global && ty === 'DEFAULT'));
  const set = (patch: Record<string, unknown>) => setDraft((d) => ({ ...d, ...patch }));
  const save = () => {
    const e = validateParam({ key: paramKey || 'x', value: draft as ParamValue });
    delete e.key;
    setErrors(e);
    if (Object.keys(e).length === 0) {
      onSave(draft as ParamValue);
      onClose();
    }
  };
  return (
    <SideDrawer
      open={open}
      size={500}
      title={`${t('templateParams.drawer.edit')} ${paramKey}`}
      onClose={onClose}
      closeText={t('templateParams.drawer.cancel')}
      okText={t('templateParams.drawer.save')}
      onOk={save}
    >
      <Form layout="vertical">
        <Form.Item
          required
          label={
            <Flex gap={6} align="center">
              {t('templateParams.drawer.type')}
              {draft.type ? (
                <Tooltip title={t(`templateParams.descriptions.${String(draft.type)}`)}>
                  <InfoCircleOutlined />
                </Tooltip>
              ) : null}
            </Flex>
          }
          validateStatus={errors.type ? 'error' : undefined}
          help={errors.type ? t('validation:requiredField') : undefined}
        >
          <Select
            aria-label={t('templateParams.drawer.type')}
            value={draft.type as ParamType | undefined}
            onChange={(ty: ParamType) => {
              setDraft(startValue(ty));
              setErrors({});
            }}
            options={types.map((ty) => ({ value: ty, label: t(`templateParams.types.${ty}`) }))}
          />
        </Form.Item>
        <TypeFields
          value={draft}
          set={set}
          errors={errors}
          onRegexpBlur={() =>
            setErrors((e) => {
              const next = { ...e };
              if (draft.value && !regexpValid(String(draft.value))) next.value = 'badRegexp';
              else delete next.value;
              return next;
            })
          }
        />
      </Form>
    </SideDrawer>
  );
}
