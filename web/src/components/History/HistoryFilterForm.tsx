// The filter form of the notification and action lists: dates, types, users, order, flags and
// search text, with "Поиск" and "Очистить".
import { Button, Checkbox, DatePicker, Flex, Form, Input, Select } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { dateOrderError, type HistoryFilter } from './historyQuery';
import type { HistoryTypes } from './historyTexts';

export interface HistoryFilterFormProps {
  initial: HistoryFilter;
  types: HistoryTypes;
  users?: string[];
  withUnread?: boolean;
  searchField?: 'search' | 'comment';
  // Buttons enabled only once the form was changed.
  onlyWhenChanged?: boolean;
  onSearch: (f: HistoryFilter) => void;
  onClear: () => void;
}

interface Values {
  from: Dayjs | null;
  to: Dayjs | null;
  types: string[];
  users: string[];
  oldestFirst: boolean;
  unreadOnly: boolean;
  q: string;
}

const toValues = (f: HistoryFilter): Values => ({
  from: f.from ? dayjs(f.from) : null,
  to: f.to ? dayjs(f.to) : null,
  types: f.types ?? [],
  users: f.users ?? [],
  oldestFirst: !!f.oldestFirst,
  unreadOnly: !!f.unreadOnly,
  q: f.q ?? '',
});

const DATE_FORMAT = 'DD.MM.YYYY HH:mm:ss';

export function HistoryFilterForm(props: HistoryFilterFormProps) {
  const { t } = useTranslation();
  const [form] = Form.useForm<Values>();
  const initial = useMemo(() => toValues(props.initial), [props.initial]);
  const [changed, setChanged] = useState(false);
  const from = Form.useWatch('from', form);
  const to = Form.useWatch('to', form);
  const order = dateOrderError(from?.toDate(), to?.toDate());

  useEffect(() => {
    form.setFieldsValue(initial);
    setChanged(false);
  }, [form, initial]);

  const submit = () => {
    const v = form.getFieldsValue();
    if (dateOrderError(v.from?.toDate(), v.to?.toDate())) return;
    props.onSearch({
      from: v.from?.toDate() ?? null,
      to: v.to?.toDate() ?? null,
      types: v.types,
      users: v.users,
      oldestFirst: v.oldestFirst,
      unreadOnly: v.unreadOnly,
      q: v.q?.trim(),
    });
    setChanged(false);
  };
  const clear = () => {
    form.setFieldsValue({ from: null, to: null, types: [], users: [], oldestFirst: false, unreadOnly: false, q: '' });
    setChanged(false);
    props.onClear();
  };
  // "Очистить" also clears a filter that is applied.
  const applied =
    !!props.initial.from ||
    !!props.initial.to ||
    (props.initial.types?.length ?? 0) > 0 ||
    (props.initial.users?.length ?? 0) > 0 ||
    !!props.initial.oldestFirst ||
    !!props.initial.unreadOnly;
  const disabled = props.onlyWhenChanged ? !changed : false;
  const clearDisabled = props.onlyWhenChanged ? !changed && !applied : false;

  return (
    <Form
      form={form}
      layout="vertical"
      initialValues={initial}
      onValuesChange={() => setChanged(true)}
      className="vorn-history-filter"
      aria-label={t('history.filter')}
    >
      <Flex gap={12} wrap="wrap" align="flex-end">
        {(['from', 'to'] as const).map((name) => (
          <Form.Item
            key={name}
            name={name}
            label={t(`history.${name}`)}
            validateStatus={order ? 'error' : undefined}
            help={order ? t(name === 'from' ? 'history.fromAfterTo' : 'history.toBeforeFrom') : undefined}
          >
            <DatePicker showTime format={DATE_FORMAT} aria-label={t(`history.${name}`)} />
          </Form.Item>
        ))}
        <Form.Item name="types" label={t(props.types.labelKey)} style={{ minWidth: 220 }}>
          <Select
            mode="multiple"
            allowClear
            aria-label={t(props.types.labelKey)}
            options={props.types.options.map((v) => ({ value: v, label: t(`${props.types.textKey}.${v}`) }))}
          />
        </Form.Item>
        {props.users && (
          <Form.Item name="users" label={t('history.users')} style={{ minWidth: 200 }}>
            <Select
              mode="multiple"
              allowClear
              aria-label={t('history.users')}
              options={props.users.map((u) => ({ value: u, label: u }))}
            />
          </Form.Item>
        )}
        <Form.Item name="oldestFirst" label={t('history.sortOrder')}>
          <Select
            style={{ width: 170 }}
            aria-label={t('history.sortOrder')}
            options={[
              { value: false, label: t('history.newestFirst') },
              { value: true, label: t('history.oldestFirst') },
            ]}
          />
        </Form.Item>
        {props.searchField && (
          <Form.Item
            name="q"
            label={props.searchField === 'comment' ? t('history.comment') : t('history.search')}
            style={{ maxWidth: 200 }}
          >
            <Input
              allowClear
              aria-label={props.searchField === 'comment' ? t('history.comment') : t('history.search')}
            />
          </Form.Item>
        )}
        {props.withUnread && (
          <Form.Item name="unreadOnly" valuePropName="checked">
            <Checkbox>{t('history.unreadOnly')}</Checkbox>
          </Form.Item>
        )}
        <Form.Item>
          <Flex gap={8}>
            <Button type="primary" onClick={submit} disabled={disabled || !!order}>
              {t('history.search')}
            </Button>
            <Button onClick={clear} disabled={clearDisabled}>
              {t('history.clear')}
            </Button>
          </Flex>
        </Form.Item>
      </Flex>
    </Form>
  );
}
