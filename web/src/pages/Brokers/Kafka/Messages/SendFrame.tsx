// The side panel that hosts the send forms of every kind, and the send frame around a form: the
// parameter buttons, the template bar, the repeat count, the delay and the submit button.
import {
  ClockCircleOutlined,
  CloseOutlined,
  GlobalOutlined,
  NodeIndexOutlined,
  PushpinFilled,
  PushpinOutlined,
  SlidersOutlined,
} from '@ant-design/icons';
import { Button, Flex, InputNumber, Popover, Spin, Typography } from 'antd';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { GlobalParamsDrawer } from '../../../../components/Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../../../../components/Params/UserParamsDrawer';
import { TemplateBar, type TemplateTarget } from '../../../../components/common/TemplateBar';
import { useSettings } from '../../../../contexts/settings';
import type { TemplateRecord } from '../../../../lib/api/endpoints';
import { paramsSlice, useAppDispatch, useAppSelector, type LocalParameter } from '../../../../redux/store';
import { HintButton } from '../../../../components/common/HintButton';
import { SendDelayInput } from '../../../../components/common/DurationInput';
import { sendInterval } from '../../../../lib/utils/duration';

const START_WIDTH = Math.round((typeof window === 'undefined' ? 1200 : window.innerWidth) * 0.6);

export function SidePanel({
  open,
  title,
  ready = true,
  onClose,
  children,
}: {
  open: boolean;
  title: ReactNode;
  ready?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const { lock, updateSettings } = useSettings();
  const [width, setWidth] = useState(START_WIDTH);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const key = (e: KeyboardEvent) => e.key === 'Escape' && !lock && onClose();
    const down = (e: MouseEvent) => {
      const target = e.target as Node;
      // Pop-ups of the panel's own controls live outside it in the page.
      const inPopup = (target as HTMLElement).closest?.(
        '.ant-select-dropdown, .ant-popover, .ant-modal-root, .ant-drawer, .ant-dropdown, .ant-picker-dropdown, .ant-notification',
      );
      if (!lock && ref.current && !ref.current.contains(target) && !inPopup) onClose();
    };
    window.addEventListener('keydown', key);
    window.addEventListener('mousedown', down);
    return () => {
      window.removeEventListener('keydown', key);
      window.removeEventListener('mousedown', down);
    };
  }, [open, lock, onClose]);
  if (!open) return null;
  const drag = (e: React.PointerEvent) => {
    e.preventDefault();
    const move = (m: PointerEvent) => setWidth(Math.max(320, window.innerWidth - m.clientX));
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const pinTitle = lock ? t('kafkaMessages.send.unpin') : t('kafkaMessages.send.pin');
  return (
    <div
      ref={ref}
      className="vorn-side-panel"
      style={{ width }}
      role="dialog"
      aria-label={typeof title === 'string' ? title : undefined}
    >
      <div className="vorn-side-panel-edge" onPointerDown={drag} />
      <Flex align="center" gap={8} className="vorn-side-panel-header">
        <Typography.Title level={5} style={{ margin: 0, flex: 1, minWidth: 0 }} ellipsis>
          {title}
        </Typography.Title>
        <HintButton
          hint={pinTitle}
          type="text"
          icon={lock ? <PushpinFilled /> : <PushpinOutlined />}
          onClick={() => void updateSettings({ lock: !lock })}
        />
        <Button type="text" aria-label="close" icon={<CloseOutlined />} onClick={onClose} />
      </Flex>
      <div className="vorn-side-panel-body">{ready ? children : <Spin style={{ margin: 40 }} />}</div>
    </div>
  );
}

export interface Repeat {
  iteration: number | null;
  interval: string;
}

export function SendFrame({
  target,
  header,
  children,
  dirty,
  currentMessage,
  onTemplate,
  onInsertParam,
  onParamsRenamed,
  submitting,
  invalid,
  repeat,
  onRepeat,
  onSubmit,
}: {
  target: TemplateTarget;
  header: ReactNode;
  children: ReactNode;
  dirty: boolean;
  currentMessage: () => Record<string, unknown>;
  onTemplate: (t: TemplateRecord) => void;
  onInsertParam: (key: string) => void;
  onParamsRenamed: (renames: [string, string][]) => void;
  submitting: boolean;
  invalid: boolean;
  repeat: Repeat;
  onRepeat: (r: Repeat) => void;
  onSubmit: () => void;
}) {
  const { t } = useTranslation();
  const dispatch = useAppDispatch();
  const params = useAppSelector((s) => s.params.messageParams);
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalOpen, setGlobalOpen] = useState(false);
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  // Leaving the frame clears the message parameters.
  useEffect(() => () => void dispatch(paramsSlice.actions.reset('message')), [dispatch]);
  const insert = () => {
    let n = params.length + 1;
    while (params.some((p) => p.key === `param-${n}`)) n++;
    const key = `param-${n}`;
    dispatch(
      paramsSlice.actions.setParams({ group: 'message', params: [...params, { key, value: { type: 'DEFAULT' } }] }),
    );
    onInsertParam(key);
  };
  return (
    <Flex vertical gap={10} className="vorn-send-frame">
      <Flex gap={8} align="center" wrap>
        <HintButton
          hint={t('kafkaMessages.send.params')}
          icon={<SlidersOutlined />}
          onClick={() => setParamsOpen(true)}
        />
        <HintButton hint={t('kafkaMessages.send.insertParam')} icon={<NodeIndexOutlined />} onClick={insert} />
        <HintButton
          hint={t('kafkaMessages.send.globalParams')}
          icon={<GlobalOutlined />}
          onClick={() => setGlobalOpen(true)}
        />
        <TemplateBar
          target={target}
          dirty={dirty}
          currentMessage={currentMessage}
          onLoading={setLoadingTemplate}
          onSelect={(record) => {
            const body = (record.template ?? {}) as { params?: LocalParameter[]; paramsV1?: LocalParameter[] };
            const list = Array.isArray(body.paramsV1) ? body.paramsV1 : Array.isArray(body.params) ? body.params : [];
            dispatch(paramsSlice.actions.setParams({ group: 'message', params: list }));
            onTemplate(record);
          }}
        />
      </Flex>
      <Flex gap={8} align="flex-end" wrap>
        {header}
      </Flex>
      {loadingTemplate ? <Spin /> : children}
      <Flex gap={12} align="center" wrap className="vorn-send-frame-bottom">
        <Button
          type="primary"
          disabled={invalid || submitting || sendInterval(repeat.interval) === null}
          onClick={onSubmit}
        >
          {submitting ? t('kafkaMessages.send.validating') : t('kafkaMessages.send.submit')}
        </Button>
        <Typography.Text>{t('kafkaMessages.send.repeat')}</Typography.Text>
        <InputNumber
          min={1}
          aria-label={t('kafkaMessages.send.repeat')}
          placeholder={t('kafkaMessages.send.repeatPlaceholder')}
          value={repeat.iteration}
          onChange={(v) => onRepeat({ ...repeat, iteration: (v as number | null) ?? null })}
        />
        <Popover
          trigger="click"
          content={
            <Flex vertical gap={6}>
              <Typography.Text>{t('kafkaMessages.send.delay')}</Typography.Text>
              <SendDelayInput
                label={t('kafkaMessages.send.delay')}
                refused={t('brokerScreens.send.delayInvalid')}
                value={repeat.interval}
                onChange={(interval) => onRepeat({ ...repeat, interval })}
              />
            </Flex>
          }
        >
          <Button
            type="text"
            icon={<ClockCircleOutlined />}
            title={t('kafkaMessages.send.timeout')}
            aria-label={t('kafkaMessages.send.timeout')}
          />
        </Popover>
      </Flex>
      <UserParamsDrawer
        open={paramsOpen}
        list={params}
        onClose={() => setParamsOpen(false)}
        onSave={(list, renames) => {
          dispatch(paramsSlice.actions.setParams({ group: 'message', params: list }));
          onParamsRenamed(renames);
        }}
      />
      <GlobalParamsDrawer open={globalOpen} onClose={() => setGlobalOpen(false)} />
    </Flex>
  );
}
