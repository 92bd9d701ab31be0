// "Список расписаний" of one scenario and "Добавить расписание".
import { CaretRightOutlined, DeleteOutlined, LoadingOutlined } from '@ant-design/icons';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Button,
  Checkbox,
  DatePicker,
  Empty,
  Flex,
  Form,
  Input,
  InputNumber,
  List,
  Modal,
  Select,
  Space,
  Spin,
  Typography,
} from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useConfirm } from '../../../contexts/confirm';
import { toast } from '../../../lib/toast';
import { trimDeep } from '../../../lib/utils/format';
import { FormModal, NameField, textRules } from './FormModal';
import {
  SCHEDULES_KEY,
  reported,
  scenarioApi,
  type Scenario,
  type ScenarioDialogProps,
  type Schedule,
} from './scenarioApi';
import {
  describeSchedule,
  SCHEDULE_MODES,
  scheduleOf,
  typedNumber,
  type ScheduleForm,
  type ScheduleMode,
} from './scheduleLogic';

export function ScheduleListDialog({ open, scenario, onClose }: ScenarioDialogProps) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const confirm = useConfirm();
  const [adding, setAdding] = useState(false);
  const key = [SCHEDULES_KEY, scenario.id];
  const schedules = useQuery({ queryKey: key, queryFn: () => scenarioApi.schedules(scenario.id), enabled: open });
  const refetch = () => client.invalidateQueries({ queryKey: key });
  const toggle = useMutation({
    mutationFn: (s: Schedule) => (s.enable ? scenarioApi.stopSchedule(s.id!) : scenarioApi.launchSchedule(s.id!)),
    onSuccess: async (_a, s) => {
      toast.success(t(s.enable ? 'scenarioList.schedules.stopped' : 'scenarioList.schedules.launched'));
      await refetch();
    },
  });
  const remove = useMutation({
    mutationFn: (s: Schedule) => scenarioApi.deleteSchedule(s.id!),
    onSuccess: async () => {
      toast.success(t('scenarioList.schedules.deleted'));
      await refetch();
    },
  });
  const rows = Array.isArray(schedules.data) ? schedules.data : [];
  return (
    <>
      <Modal
        open={open}
        onCancel={onClose}
        aria-label={t('scenarioList.schedules.listTitle')}
        title={
          <span>
            {t('scenarioList.schedules.listTitle')} <b>{scenario.name}</b>
          </span>
        }
        destroyOnHidden
        footer={[
          <Button key="add" type="primary" onClick={() => setAdding(true)}>
            {t('scenarioList.add')}
          </Button>,
          <Button key="close" onClick={onClose}>
            {t('scenarioList.close')}
          </Button>,
        ]}
      >
        {schedules.isLoading ? (
          <Flex justify="center">
            <Spin />
          </Flex>
        ) : rows.length === 0 ? (
          <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('scenarioList.noData')} />
        ) : (
          <List
            dataSource={rows}
            renderItem={(s) => (
              <List.Item
                actions={[
                  <Button
                    key="toggle"
                    shape="circle"
                    size="small"
                    aria-label={t(s.enable ? 'scenarioList.schedules.stop' : 'scenarioList.schedules.launch')}
                    onClick={() => toggle.mutate(s)}
                    icon={
                      s.enable ? <Spin indicator={<LoadingOutlined spin />} size="small" /> : <CaretRightOutlined />
                    }
                  />,
                  <Button
                    key="remove"
                    shape="circle"
                    size="small"
                    danger
                    aria-label={t('scenarioList.schedules.remove')}
                    icon={<DeleteOutlined />}
                    onClick={() =>
                      confirm(t('scenarioList.schedules.confirmDelete', { scheduleName: s.name }), () =>
                        remove.mutateAsync(s).catch(reported),
                      )
                    }
                  />,
                ]}
              >
                <List.Item.Meta title={s.name} description={describeSchedule(s, i18n.language)} />
              </List.Item>
            )}
          />
        )}
      </Modal>
      <AddScheduleDialog open={adding} scenario={scenario} onClose={() => setAdding(false)} onAdded={refetch} />
    </>
  );
}

interface ScheduleFormValues extends Omit<ScheduleForm, 'fireTime'> {
  fireTime?: Dayjs;
}

function NumberSelect({
  max,
  label,
  ...rest
}: {
  max: number;
  label: string;
  value?: number;
  onChange?: (v: number) => void;
}) {
  const [search, setSearch] = useState('');
  return (
    <Select
      {...rest}
      showSearch={{
        optionFilterProp: 'label',
        searchValue: search,
        onSearch: (v: string) => setSearch(typedNumber(v)),
      }}
      aria-label={label}
      style={{ width: 80 }}
      onSelect={() => setSearch('')}
      options={Array.from({ length: max + 1 }, (_, n) => ({ value: n, label: String(n).padStart(2, '0') }))}
    />
  );
}

function Plural({ word, count }: { word: string; count: number | undefined }) {
  const { t } = useTranslation();
  return <Typography.Text>{t(`scenarioList.schedules.${word}`, { count: count ?? 0 })}</Typography.Text>;
}

function TimeFields() {
  const { t } = useTranslation();
  const hours = Form.useWatch<number | undefined>('hours');
  const minutes = Form.useWatch<number | undefined>('minutes');
  return (
    <Space align="baseline" wrap>
      <Typography.Text>{t('scenarioList.schedules.at')}</Typography.Text>
      <Form.Item name="hours" noStyle>
        <NumberSelect max={23} label={t('scenarioList.schedules.hours')} />
      </Form.Item>
      <Plural word="hour" count={hours} />
      <Form.Item name="minutes" noStyle>
        <NumberSelect max={59} label={t('scenarioList.schedules.minutes')} />
      </Form.Item>
      <Plural word="minute" count={minutes} />
    </Space>
  );
}

function WeekDays() {
  const { t } = useTranslation();
  const names = t('scenarioList.schedules.weekDayNames', { returnObjects: true }) as string[];
  return (
    <Form.Item name="weekDays" label={t('scenarioList.schedules.weekDays')}>
      <Checkbox.Group options={names.map((label, i) => ({ value: i + 1, label }))} />
    </Form.Item>
  );
}

function Months() {
  const { t } = useTranslation();
  const names = t('scenarioList.schedules.monthNames', { returnObjects: true }) as string[];
  return (
    <Form.Item name="months" label={t('scenarioList.schedules.month')}>
      <Select
        mode="multiple"
        aria-label={t('scenarioList.schedules.month')}
        options={names.map((label, i) => ({ value: i + 1, label }))}
      />
    </Form.Item>
  );
}

function ModeFields() {
  const { t } = useTranslation();
  const mode: ScheduleMode = Form.useWatch('mode') ?? 'SINGLE';
  const repeat = Form.useWatch<number | undefined>('repeat');
  switch (mode) {
    case 'SINGLE':
      return (
        <Form.Item
          name="fireTime"
          label={t('scenarioList.schedules.fireTime')}
          rules={[{ required: true, message: t('scenarioList.required') }]}
        >
          <DatePicker
            showTime
            format="DD.MM.YYYY HH:mm:ss"
            aria-label={t('scenarioList.schedules.fireTime')}
            disabledDate={(d) => d.isBefore(dayjs().startOf('day'))}
          />
        </Form.Item>
      );
    case 'BY_DAYS':
      return (
        <>
          <Space align="baseline" wrap>
            <Typography.Text>{t('scenarioList.schedules.repeat')}</Typography.Text>
            <Plural word="every" count={repeat} />
            <Form.Item name="repeat" noStyle>
              <InputNumber min={1} max={31} precision={0} aria-label={t('scenarioList.schedules.repeat')} />
            </Form.Item>
            <Plural word="day" count={repeat} />
          </Space>
          <TimeFields />
        </>
      );
    case 'BY_DAY_OF_WEEK':
      return (
        <>
          <WeekDays />
          <TimeFields />
        </>
      );
    case 'BY_DAY_OF_MONTH':
      return (
        <>
          <Form.Item name="days" label={t('scenarioList.schedules.day')}>
            <Select
              mode="multiple"
              aria-label={t('scenarioList.schedules.day')}
              options={Array.from({ length: 31 }, (_, i) => ({ value: i + 1, label: String(i + 1) }))}
            />
          </Form.Item>
          <Months />
          <TimeFields />
        </>
      );
    case 'BY_DAY_OF_WEEK_OF_MONTH': {
      const weeks = t('scenarioList.schedules.weeks', { returnObjects: true }) as string[];
      return (
        <>
          <Form.Item name="weeks" label={t('scenarioList.schedules.week')}>
            <Select
              mode="multiple"
              aria-label={t('scenarioList.schedules.week')}
              options={weeks.map((label, i) => ({ value: i + 1, label }))}
            />
          </Form.Item>
          <WeekDays />
          <Months />
          <TimeFields />
        </>
      );
    }
    case 'CRON':
      return (
        <Form.Item name="expression" label={t('scenarioList.schedules.expression')} rules={textRules(t, true)}>
          <Input aria-label={t('scenarioList.schedules.expression')} />
        </Form.Item>
      );
  }
}

export function AddScheduleDialog({
  open,
  scenario,
  onClose,
  onAdded,
}: {
  open: boolean;
  scenario: Scenario;
  onClose: () => void;
  onAdded: () => unknown;
}) {
  const { t } = useTranslation();
  const add = useMutation({
    mutationFn: (v: ScheduleFormValues) => {
      const values = trimDeep({ ...v, fireTime: undefined }) as ScheduleForm;
      return scenarioApi.addSchedule(scheduleOf({ ...values, fireTime: v.fireTime?.toDate() }, scenario.id));
    },
    onSuccess: async () => {
      toast.success(t('scenarioList.schedules.added'));
      onClose();
      await onAdded();
    },
  });
  return (
    <FormModal<ScheduleFormValues>
      open={open}
      title={t('scenarioList.schedules.addTitle')}
      initial={{ mode: 'SINGLE', repeat: 1 }}
      busy={add.isPending}
      onSubmit={(v) => add.mutate(v)}
      onClose={onClose}
      submitText={t('scenarioList.save')}
    >
      <NameField />
      <Form.Item name="mode" label={t('scenarioList.schedules.format')}>
        <Select
          aria-label={t('scenarioList.schedules.format')}
          options={SCHEDULE_MODES.map((m) => ({ value: m, label: t(`scenarioList.schedules.modes.${m}`) }))}
        />
      </Form.Item>
      <ModeFields />
    </FormModal>
  );
}
