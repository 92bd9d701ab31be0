// The controls a send frame of the Kafka topics and of the stream brokers share: the side panel's
// edge and pin, the parameter buttons with their drawers, and the submit row with the repeat count
// and the delay between sends. Each frame names its own texts.
import {
  ClockCircleOutlined,
  CloseOutlined,
  GlobalOutlined,
  NodeIndexOutlined,
  PushpinFilled,
  PushpinOutlined,
  SlidersOutlined,
} from '@ant-design/icons';
import { Button, Flex, InputNumber, Popover, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettings } from '../../contexts/settings';
import type { LocalParameter } from '../../redux/store';
import { HintButton } from '../common/HintButton';
import { SendDelayInput } from '../common/DurationInput';
import { GlobalParamsDrawer } from '../Params/GlobalParamsDrawer';
import { UserParamsDrawer } from '../Params/UserParamsDrawer';

// The side panel's left edge: dragging it sets the panel's width (at least `min`), following the
// pointer, which leaves the edge while dragging, until release.
export function PanelEdge({ min, onWidth }: { min: number; onWidth: (width: number) => void }) {
  return (
    <div
      className="vorn-side-panel-edge"
      onPointerDown={(e) => {
        e.preventDefault();
        const move = (m: PointerEvent) => onWidth(Math.max(min, window.innerWidth - m.clientX));
        const up = () => {
          window.removeEventListener('pointermove', move);
          window.removeEventListener('pointerup', up);
        };
        window.addEventListener('pointermove', move);
        window.addEventListener('pointerup', up);
      }}
    />
  );
}

// The side panel's pin, which keeps it open after a send and against a click outside, and its
// close button.
export function PanelPinClose({ pin, unpin, onClose }: { pin: string; unpin: string; onClose: () => void }) {
  const { lock, updateSettings } = useSettings();
  return (
    <>
      <HintButton
        hint={lock ? unpin : pin}
        type="text"
        icon={lock ? <PushpinFilled /> : <PushpinOutlined />}
        onClick={() => void updateSettings({ lock: !lock })}
      />
      <Button type="text" aria-label="close" icon={<CloseOutlined />} onClick={onClose} />
    </>
  );
}

// The text keys of one frame's controls.
export interface SendTextKeys {
  params: string;
  insertParam: string;
  globalParams: string;
  submit: string;
  validating: string;
  repeat: string;
  repeatPlaceholder: string;
  delay: string;
  timeout: string;
}

// The message parameters, "insert a parameter" and the global parameters, with the two drawers.
export function ParamButtons({
  keys,
  list,
  onInsert,
  onSave,
}: {
  keys: SendTextKeys;
  list: LocalParameter[];
  onInsert: () => void;
  onSave: (list: LocalParameter[], renames: [string, string][]) => void;
}) {
  const { t } = useTranslation();
  const [paramsOpen, setParamsOpen] = useState(false);
  const [globalsOpen, setGlobalsOpen] = useState(false);
  return (
    <>
      <HintButton hint={t(keys.params)} icon={<SlidersOutlined />} onClick={() => setParamsOpen(true)} />
      <HintButton hint={t(keys.insertParam)} icon={<NodeIndexOutlined />} onClick={onInsert} />
      <HintButton hint={t(keys.globalParams)} icon={<GlobalOutlined />} onClick={() => setGlobalsOpen(true)} />
      <UserParamsDrawer open={paramsOpen} list={list} onClose={() => setParamsOpen(false)} onSave={onSave} />
      <GlobalParamsDrawer open={globalsOpen} onClose={() => setGlobalsOpen(false)} />
    </>
  );
}

export interface RepeatValue {
  iteration: number | null;
  interval: string;
}

// The submit button, the repeat count and the delay popover. `look` keeps each frame's delay
// button: a text button with a title (Kafka) or a framed one with a tooltip (stream brokers).
export function SubmitRow({
  keys,
  look,
  className,
  disabled,
  submitting,
  onSubmit,
  repeat,
  onRepeat,
}: {
  keys: SendTextKeys;
  look: 'text' | 'framed';
  className?: string;
  disabled: boolean;
  submitting: boolean;
  onSubmit: () => void;
  repeat: RepeatValue;
  onRepeat: (r: RepeatValue) => void;
}) {
  const { t } = useTranslation();
  const timeout = t(keys.timeout);
  return (
    <Flex gap={12} align="center" wrap className={className}>
      <Button type="primary" disabled={disabled} onClick={onSubmit}>
        {submitting ? t(keys.validating) : t(keys.submit)}
      </Button>
      <Typography.Text>{t(keys.repeat)}</Typography.Text>
      <InputNumber
        min={1}
        aria-label={t(keys.repeat)}
        placeholder={t(keys.repeatPlaceholder)}
        value={repeat.iteration}
        onChange={(v) => onRepeat({ ...repeat, iteration: typeof v === 'number' ? v : null })}
      />
      <Popover
        trigger="click"
        content={
          <Flex vertical gap={look === 'text' ? 6 : 4}>
            <Typography.Text>{t(keys.delay)}</Typography.Text>
            <SendDelayInput
              label={t(keys.delay)}
              refused={t('brokerScreens.send.delayInvalid')}
              value={repeat.interval}
              onChange={(interval) => onRepeat({ ...repeat, interval })}
            />
          </Flex>
        }
      >
        {look === 'text' ? (
          <Button type="text" icon={<ClockCircleOutlined />} title={timeout} aria-label={timeout} />
        ) : (
          <Tooltip title={timeout}>
            <Button icon={<ClockCircleOutlined />} aria-label={timeout} />
          </Tooltip>
        )}
      </Popover>
    </Flex>
  );
}
