// The canvas's node types: the task card, the gateway diamond and the sub-process frame.
import {
  ApartmentOutlined,
  DeleteOutlined,
  DownOutlined,
  ExportOutlined,
  SettingOutlined,
  UpOutlined,
} from '@ant-design/icons';
import { Button, Input, Spin, Switch, Tooltip, Typography } from 'antd';
import { Handle, NodeResizer, NodeToolbar, Position, type NodeProps } from '@xyflow/react';
import { memo, Suspense, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { stepContents } from '../Steps';
import type { StepContent, StepNodeData } from './stepContract';
import { useDesigner } from './designerContext';
import { GATEWAY_TYPES, mainHandle, typeNameKey } from './logic/nodeTypes';
import type { CanvasNode, GatewayType, NodeData, NodeType } from './logic/model';
import { normalizeDuration } from '../../../lib/utils/duration';

const NAME_MAX = 20;

// A field that keeps its own text and stores it into the node when it loses focus.
function NameField({ id, data, className }: { id: string; data: NodeData; className?: string }) {
  const { t } = useTranslation();
  const { updateNode, readOnly } = useDesigner();
  const [text, setText] = useState(data.name ?? '');
  useEffect(() => setText(data.name ?? ''), [data.name]);
  return (
    <Input
      className={`nodrag ${className ?? ''}`}
      style={{ flex: 1, minWidth: 0 }}
      size="small"
      value={text}
      maxLength={NAME_MAX}
      disabled={readOnly}
      aria-label="name"
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const name = text.trim() === '' ? t(typeNameKey(data.type)) : text;
        setText(name);
        if (name !== data.name) updateNode(id, { name });
      }}
    />
  );
}

// The timeout and error-handling switches (card back and sub-process settings).
export function TimeoutAndErrors({
  id,
  data,
  repeat,
  withTimeout,
}: {
  id: string;
  data: NodeData;
  repeat: boolean;
  withTimeout: boolean;
}) {
  const { t } = useTranslation();
  const { updateNode, readOnly } = useDesigner();
  const [iterations, setIterations] = useState(String(data.iterations ?? 1));
  const [timeoutOn, setTimeoutOn] = useState(Boolean(data.timeout));
  const [timeout, setTimeoutText] = useState(data.timeout ?? '');
  useEffect(() => setIterations(String(data.iterations ?? 1)), [data.iterations]);
  useEffect(() => {
    setTimeoutText(data.timeout ?? '');
    if (data.timeout) setTimeoutOn(true);
  }, [data.timeout]);
  return (
    <div className="vorn-designer-back nodrag">
      {repeat && (
        <label>
          <Typography.Text type="secondary">{t('scenarioDesigner.card.iterations')}</Typography.Text>
          <Input
            size="small"
            value={iterations}
            disabled={readOnly}
            maxLength={9}
            aria-label={t('scenarioDesigner.card.iterations')}
            onChange={(e) => setIterations(e.target.value.replace(/\D/g, ''))}
            onBlur={() => {
              const n = Math.max(1, Number(iterations) || 1);
              setIterations(String(n));
              if (n !== data.iterations) updateNode(id, { iterations: n });
            }}
          />
        </label>
      )}
      {withTimeout && (
        <div className="vorn-designer-switch">
          <Switch
            size="small"
            checked={timeoutOn}
            disabled={readOnly}
            aria-label={t('scenarioDesigner.card.timeout')}
            onChange={(on) => {
              setTimeoutOn(on);
              if (!on) {
                setTimeoutText('');
                updateNode(id, { timeout: null });
              }
            }}
          />
          <span>{t('scenarioDesigner.card.timeout')}</span>
        </div>
      )}
      {withTimeout && timeoutOn && (
        <Input
          size="small"
          value={timeout}
          disabled={readOnly}
          aria-label="timeout"
          placeholder={t('scenarioDesigner.card.timeoutPlaceholder')}
          onChange={(e) => {
            const el = e.target;
            const caret = el.selectionStart;
            setTimeoutText(normalizeDuration(el.value));
            requestAnimationFrame(() => caret !== null && el.setSelectionRange(caret, caret));
          }}
          onBlur={() => {
            const v = timeout.trim() === '' ? null : timeout;
            if (v !== (data.timeout ?? null)) updateNode(id, { timeout: v });
          }}
        />
      )}
      <div className="vorn-designer-switch">
        <Switch
          size="small"
          checked={Boolean(data.hasErrorEvent)}
          disabled={readOnly}
          aria-label={t('scenarioDesigner.card.errorHandling')}
          onChange={(on) => updateNode(id, { hasErrorEvent: on })}
        />
        <span>{t('scenarioDesigner.card.errorHandling')}</span>
      </div>
    </div>
  );
}

// The handles of a card or frame: the target on the left, the sources on the right (the error
// handle while error handling is on, the timeout handle while a timeout is set).
function SourceHandles({ data }: { data: NodeData }) {
  const extra = [
    { id: 'ERROR_BOUNDARY_EVENT', shown: data.hasErrorEvent, className: 'vorn-handle-error', top: '25%' },
    { id: 'TIMER_EVENT', shown: Boolean(data.timeout), className: 'vorn-handle-timer', top: '75%' },
  ];
  return (
    <>
      <Handle type="target" position={Position.Left} />
      <Handle type="source" position={Position.Right} id="DEFAULT" />
      {extra
        .filter((h) => h.shown)
        .map((h) => (
          <Handle
            key={h.id}
            type="source"
            position={Position.Right}
            id={h.id}
            className={h.className}
            style={{ top: h.top }}
          />
        ))}
    </>
  );
}

function IconButton({
  title,
  icon,
  onClick,
  danger,
}: {
  title: string;
  icon: ReactNode;
  onClick: () => void;
  danger?: boolean;
}) {
  return (
    <Tooltip title={title}>
      <Button
        className="nodrag"
        size="small"
        type="text"
        danger={danger}
        icon={icon}
        aria-label={title}
        onClick={onClick}
      />
    </Tooltip>
  );
}

function DeleteButton({ id }: { id: string }) {
  const { t } = useTranslation();
  const { deleteNode } = useDesigner();
  return (
    <IconButton title={t('scenarioDesigner.remove')} icon={<DeleteOutlined />} danger onClick={() => deleteNode(id)} />
  );
}

function NodeButtons({ id, parentId }: { id: string; parentId?: string }) {
  const { t } = useTranslation();
  const { takeOut, readOnly } = useDesigner();
  if (readOnly) return null;
  return (
    <>
      {parentId && (
        <IconButton title={t('scenarioDesigner.takeOut')} icon={<ExportOutlined />} onClick={() => takeOut(id)} />
      )}
      <DeleteButton id={id} />
    </>
  );
}

// Where the browser sizes a field to its text (field-sizing), a description takes its height from its
// lines by itself; elsewhere the component library measures it after it mounts.
const SIZED_BY_CSS = typeof CSS !== 'undefined' && CSS.supports?.('field-sizing', 'content') === true;

function Description({ id, data }: { id: string; data: NodeData }) {
  const { t } = useTranslation();
  const { updateNode, readOnly } = useDesigner();
  const initial = useRef(data.description ?? null);
  const [text, setText] = useState(data.description ?? '');
  useEffect(() => setText(data.description ?? ''), [data.description]);
  return (
    <Input.TextArea
      className={SIZED_BY_CSS ? 'nodrag vorn-task-description' : 'nodrag'}
      value={text}
      disabled={readOnly}
      maxLength={256}
      rows={1}
      autoSize={SIZED_BY_CSS ? false : { minRows: 1, maxRows: 8 }}
      placeholder={t('scenarioDesigner.card.description')}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        const v = text.trim() === '' ? initial.current : text;
        setText(v ?? '');
        if (v !== (data.description ?? null)) updateNode(id, { description: v });
      }}
    />
  );
}

function TaskCard({ id, data, parentId }: NodeProps<CanvasNode>) {
  const { t } = useTranslation();
  const { errors, updateNode, readOnly } = useDesigner();
  const [open, setOpen] = useState(true);
  const [back, setBack] = useState(false);
  const Content: StepContent | undefined = stepContents[data.type as keyof typeof stepContents];
  const messages = errors[id] ?? [];
  const timer = data.type === 'TIMER';
  return (
    <div className={`vorn-task-card${messages.length > 0 ? ' vorn-invalid' : ''}`} data-node-type={data.type}>
      <SourceHandles data={data} />
      <div className="vorn-task-head">
        <NameField id={id} data={data} />
        <IconButton
          title={t('scenarioDesigner.settings')}
          icon={<SettingOutlined />}
          onClick={() => setBack((b) => !b)}
        />
        <IconButton
          title={t(open ? 'scenarioDesigner.fold' : 'scenarioDesigner.unfold')}
          icon={open ? <UpOutlined /> : <DownOutlined />}
          onClick={() => setOpen((o) => !o)}
        />
        <NodeButtons id={id} parentId={parentId} />
      </div>
      <Typography.Text type="secondary" className="vorn-task-type">
        {t(typeNameKey(data.type))}
      </Typography.Text>
      <div className={`vorn-task-body${open ? ' open' : ''}`}>
        <div className="vorn-task-body-inner nodrag">
          {back ? (
            <TimeoutAndErrors id={id} data={data} repeat={!timer} withTimeout={!timer} />
          ) : (
            <>
              <Description id={id} data={data} />
              {Content && (
                // A type's code arrives the first time one of its cards shows: the card waits for it
                // alone.
                <Suspense fallback={<Spin size="small" />}>
                  <Content
                    nodeId={id}
                    data={data as unknown as StepNodeData}
                    readOnly={readOnly}
                    update={(patch) => updateNode(id, patch as Partial<NodeData>)}
                  />
                </Suspense>
              )}
            </>
          )}
        </div>
      </div>
      {messages.length > 0 && (
        <ul className="vorn-task-errors">
          {messages.map((m) => (
            <li key={m.key}>{t(m.key, m.values)}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

// A card shows its data where it sits in the graph; the flow renders its nodes again once it has
// measured them (and on every move), which leaves the card's contents as they are.
export const TaskNode = memo(
  TaskCard,
  (a: NodeProps<CanvasNode>, b: NodeProps<CanvasNode>) =>
    a.id === b.id && a.data === b.data && a.parentId === b.parentId,
);

export function GatewayNode({ id, data, parentId, selected }: NodeProps<CanvasNode>) {
  const { t } = useTranslation();
  const { switchGateway, readOnly } = useDesigner();
  const [menu, setMenu] = useState(false);
  useEffect(() => {
    if (!selected) setMenu(false);
  }, [selected]);
  const type = data.type as GatewayType;
  return (
    <>
      <NodeToolbar isVisible={menu && !readOnly} position={Position.Top} className="vorn-gateway-menu">
        {GATEWAY_TYPES.map((g) => (
          <Tooltip key={g} title={t(typeNameKey(g))}>
            <Button
              size="small"
              type={g === type ? 'primary' : 'default'}
              aria-label={t(typeNameKey(g))}
              onClick={() => {
                if (g !== type) switchGateway(id, g);
                setMenu(false);
              }}
            >
              <GatewayGlyph type={g} />
            </Button>
          </Tooltip>
        ))}
      </NodeToolbar>
      <div className="vorn-gateway" data-node-type={type} title={data.name} onClick={() => setMenu((m) => !m)}>
        <Handle type="target" position={Position.Left} />
        <Handle type="source" position={Position.Right} id={mainHandle(type)} />
        <div className="vorn-gateway-diamond">
          <GatewayGlyph type={type} />
        </div>
      </div>
      <div className="vorn-gateway-buttons">
        <NodeButtons id={id} parentId={parentId} />
      </div>
    </>
  );
}

export function GatewayGlyph({ type }: { type: NodeType }) {
  const mark = type === 'PARALLEL_GATEWAY' ? '+' : type === 'EXCLUSIVE_GATEWAY' ? '×' : '○';
  return <span className="vorn-gateway-glyph">{mark}</span>;
}

export function SubProcessNode({ id, data, selected }: NodeProps<CanvasNode>) {
  const { t } = useTranslation();
  const { frameMinSize, hasChildren, ungroup, openFrameSettings, readOnly, highlightFrames } = useDesigner();
  const min = frameMinSize(id);
  return (
    <div className={`vorn-subprocess${highlightFrames ? ' vorn-drop-target' : ''}`} data-node-type="SUB_PROCESS">
      <NodeResizer isVisible={Boolean(selected) && !readOnly} minWidth={min.width} minHeight={min.height} />
      <SourceHandles data={data} />
      <div className="vorn-subprocess-head">
        <NameField id={id} data={data} />
        {!readOnly && (
          <>
            <IconButton
              title={t('scenarioDesigner.subProcessSettings')}
              icon={<SettingOutlined />}
              onClick={() => openFrameSettings(id)}
            />
            {hasChildren(id) && (
              <IconButton
                title={t('scenarioDesigner.ungroup')}
                icon={<ApartmentOutlined />}
                onClick={() => ungroup(id)}
              />
            )}
            <DeleteButton id={id} />
          </>
        )}
      </div>
    </div>
  );
}
