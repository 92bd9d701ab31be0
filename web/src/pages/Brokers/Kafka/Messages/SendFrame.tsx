// The side panel that hosts the send forms of every kind, and the send frame around a form: the
// parameter buttons, the template bar, the repeat count, the delay and the submit button.
import { Flex, Spin, Typography } from 'antd';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  PanelEdge,
  PanelPinClose,
  ParamButtons,
  SubmitRow,
  type RepeatValue,
  type SendTextKeys,
} from '../../../../components/BrokerScreens/SendControls';
import { TemplateBar, type TemplateTarget } from '../../../../components/common/TemplateBar';
import { useSettings } from '../../../../contexts/settings';
import type { TemplateRecord } from '../../../../lib/api/endpoints';
import { paramsSlice, useAppDispatch, useAppSelector, type LocalParameter } from '../../../../redux/store';
import { sendInterval } from '../../../../lib/utils/duration';
import { nextParamKey } from '../../../../components/Params/paramLogic';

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
  const { lock } = useSettings();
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
  return (
    <div
      ref={ref}
      className="vorn-side-panel"
      style={{ width }}
      role="dialog"
      aria-label={typeof title === 'string' ? title : undefined}
    >
      <PanelEdge min={320} onWidth={setWidth} />
      <Flex align="center" gap={8} className="vorn-side-panel-header">
        <Typography.Title level={5} style={{ margin: 0, flex: 1, minWidth: 0 }} ellipsis>
          {title}
        </Typography.Title>
        <PanelPinClose pin={t('kafkaMessages.send.pin')} unpin={t('kafkaMessages.send.unpin')} onClose={onClose} />
      </Flex>
      <div className="vorn-side-panel-body">{ready ? children : <Spin style={{ margin: 40 }} />}</div>
    </div>
  );
}

export type Repeat = RepeatValue;

export const KAFKA_SEND_KEYS: SendTextKeys = {
  params: 'kafkaMessages.send.params',
  insertParam: 'kafkaMessages.send.insertParam',
  globalParams: 'kafkaMessages.send.globalParams',
  submit: 'kafkaMessages.send.submit',
  validating: 'kafkaMessages.send.validating',
  repeat: 'kafkaMessages.send.repeat',
  repeatPlaceholder: 'kafkaMessages.send.repeatPlaceholder',
  delay: 'kafkaMessages.send.delay',
  timeout: 'kafkaMessages.send.timeout',
};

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
  const dispatch = useAppDispatch();
  const params = useAppSelector((s) => s.params.messageParams);
  const [loadingTemplate, setLoadingTemplate] = useState(false);
  // Leaving the frame clears the message parameters.
  useEffect(() => () => void dispatch(paramsSlice.actions.reset('message')), [dispatch]);
  const insert = () => {
    const key = nextParamKey(params, params.length + 1);
    dispatch(
      paramsSlice.actions.setParams({ group: 'message', params: [...params, { key, value: { type: 'DEFAULT' } }] }),
    );
    onInsertParam(key);
  };
  return (
    <Flex vertical gap={10} className="vorn-send-frame">
      <Flex gap={8} align="center" wrap>
        <ParamButtons
          keys={KAFKA_SEND_KEYS}
          list={params}
          onInsert={insert}
          onSave={(list, renames) => {
            dispatch(paramsSlice.actions.setParams({ group: 'message', params: list }));
            onParamsRenamed(renames);
          }}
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
      <SubmitRow
        keys={KAFKA_SEND_KEYS}
        look="text"
        className="vorn-send-frame-bottom"
        disabled={invalid || submitting || sendInterval(repeat.interval) === null}
        submitting={submitting}
        onSubmit={onSubmit}
        repeat={repeat}
        onRepeat={onRepeat}
      />
    </Flex>
  );
}
