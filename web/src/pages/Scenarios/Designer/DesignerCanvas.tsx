// The canvas of the designer: nodes, connections, palette, the undo, redo and layout buttons, the
// grouping button and the diagnostic overlay. The graph lives here; the page reads it through the
// handle it is given.
import { BugOutlined, GroupOutlined, NodeIndexOutlined, RedoOutlined, UndoOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import {
  Background,
  BackgroundVariant,
  MiniMap,
  Panel,
  ReactFlow,
  useNodesInitialized,
  useReactFlow,
  useUpdateNodeInternals,
  useViewport,
  type Connection,
  type Edge,
  type NodeChangeset,
  type EdgeChangeset,
  type OnBeforeDelete,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type Ref,
} from 'react';
import { useTranslation } from 'react-i18next';
import { useSettings } from '../../../contexts/settings';
import { toast } from '../../../lib/toast';
import { DesignerContext, type DesignerActions, type EdgeTab } from './designerContext';
import { EdgeDrawer } from './EdgeDrawer';
import { DesignerEdge } from './edges';
import { FrameSettingsDrawer } from './FrameSettingsDrawer';
import { GatewayNode, SubProcessNode, TaskNode } from './nodes';
import { Palette } from './Palette';
import { spreadGlobalError, upsertGlobalError } from './logic/globalErrors';
import { connect, deleteNodes, dropHandleEdges, refusal, switchGateway } from './logic/graph';
import { History, historyKey } from './logic/history';
import { newNodeId } from './logic/ids';
import { autoLayout, CycleError } from './logic/layout';
import type { CanvasEdge, CanvasNode, EdgeData, GlobalError, Graph, NodeData, NodeType } from './logic/model';
import { DRAG_TYPE_KEY, isSubProcess, newNodeData, SUB_PROCESS_SIZE, typeNameKey } from './logic/nodeTypes';
import {
  clampInto,
  group,
  minFrameSize,
  moveInto,
  moveOut,
  orderNodes,
  sizeOf,
  subProcessAt,
  ungroup,
} from './logic/subprocess';
import type { Message } from './logic/validation';

const nodeTypes = {
  SEND_MESSAGE: TaskNode,
  READ_MESSAGE: TaskNode,
  SEND_SQL: TaskNode,
  TIMER: TaskNode,
  SCRIPT: TaskNode,
  REST: TaskNode,
  SUB_SCENARIO: TaskNode,
  SUB_PROCESS: SubProcessNode,
  INCLUSIVE_GATEWAY: GatewayNode,
  EXCLUSIVE_GATEWAY: GatewayNode,
  PARALLEL_GATEWAY: GatewayNode,
};
const edgeTypes = {
  DEFAULT: DesignerEdge,
  ERROR_BOUNDARY_EVENT: DesignerEdge,
  TIMER_EVENT: DesignerEdge,
  GATEWAY: DesignerEdge,
};

export interface CanvasHandle {
  graph: () => Graph;
  globalErrors: () => GlobalError[];
  clearHistory: () => void;
}

// A fitted view keeps the cards clear of the minimap at the top right (200 × 150 px, 15 px from
// the edges): the right padding leaves its column free, whatever the graph's shape.
const FIT_VIEW = { padding: { top: '8%', bottom: '8%', left: '5%', right: '240px' }, maxZoom: 1 } as const;

export function DesignerCanvas({
  initial,
  initialErrors,
  readOnly,
  errors,
  handle,
  onHistory,
}: {
  initial: Graph;
  initialErrors: GlobalError[];
  readOnly: boolean;
  errors: Record<string, Message[]>;
  handle: Ref<CanvasHandle>;
  onHistory: (dirty: boolean) => void;
}) {
  const { t } = useTranslation();
  const flow = useReactFlow<CanvasNode, CanvasEdge>();
  const updateInternals = useUpdateNodeInternals();
  const viewport = useViewport();
  const { theme } = useSettings();
  const [nodes, setNodes] = useState<CanvasNode[]>(initial.nodes);
  const [edges, setEdges] = useState<CanvasEdge[]>(initial.edges);
  const [globalErrors, setGlobalErrors] = useState<GlobalError[]>(initialErrors);
  const [highlight, setHighlight] = useState(false);
  const [edgeDrawer, setEdgeDrawer] = useState<{ id: string; tab: EdgeTab } | null>(null);
  const [frameSettings, setFrameSettings] = useState<string | null>(null);
  const [debug, setDebug] = useState(false);
  const [log, setLog] = useState<string[]>([]);
  const history = useRef(new History());
  const [, setTick] = useState(0);
  // The view is fitted to the loaded graph once its nodes have been measured, here only (the flow's
  // own fit on start would wait for the first node dropped onto an empty document and move the
  // view under it); an empty document has nothing to fit.
  const measured = useNodesInitialized();
  const fitted = useRef(initial.nodes.length === 0);
  useEffect(() => {
    if (!measured || fitted.current) return;
    fitted.current = true;
    void flow.fitView(FIT_VIEW);
  }, [flow, measured]);
  const graph = useRef<Graph>(initial);
  graph.current = { nodes, edges };

  const historyChanged = useCallback(() => {
    setTick((x) => x + 1);
    onHistory(history.current.canUndo);
  }, [onHistory]);

  const snapshot = useCallback(() => {
    history.current.take(graph.current);
    historyChanged();
  }, [historyChanged]);

  const apply = useCallback((g: Graph) => {
    setNodes(g.nodes);
    setEdges(g.edges);
  }, []);

  useImperativeHandle(handle, () => ({
    graph: () => graph.current,
    globalErrors: () => globalErrors,
    clearHistory: () => {
      history.current.clear();
      historyChanged();
    },
  }));

  const undo = useCallback(() => {
    const prev = history.current.undo(graph.current);
    if (prev) apply(prev);
    historyChanged();
  }, [apply, historyChanged]);
  const redo = useCallback(() => {
    const next = history.current.redo(graph.current);
    if (next) apply(next);
    historyChanged();
  }, [apply, historyChanged]);

  useEffect(() => {
    if (readOnly) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target?.closest('input, textarea, .monaco-editor, [contenteditable="true"]')) return;
      const what = historyKey(e);
      if (!what) return;
      e.preventDefault();
      if (what === 'undo') undo();
      else redo();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [undo, redo, readOnly]);

  const note = (what: string) => setLog((l) => [...l.slice(-6), what]);

  const onNodesChange = useCallback((changes: NodeChangeset<CanvasNode>) => {
    setNodes((ns) => changes.applyTo(ns));
    const kinds = changes
      .toArray()
      .map((c) => c.type)
      .filter((k) => k !== 'dimensions');
    if (kinds.length > 0) note(`nodes: ${[...new Set(kinds)].join(', ')}`);
  }, []);
  const onEdgesChange = useCallback((changes: EdgeChangeset<CanvasEdge>) => {
    setEdges((es) => changes.applyTo(es));
    note(`edges: ${[...new Set(changes.toArray().map((c) => c.type))].join(', ')}`);
  }, []);

  const isValidConnection = useCallback((c: Edge | Connection) => refusal(graph.current, c) === null, []);
  const onConnect = useCallback(
    (c: Connection) => {
      const why = refusal(graph.current, c);
      if (why) {
        toast.error(t(`scenarioDesigner.connectionRefused.${why}`));
        return;
      }
      const next = connect(graph.current, c);
      if (next === graph.current) return;
      snapshot();
      apply(next);
    },
    [apply, snapshot, t],
  );

  const removeNodes = useCallback(
    (ids: string[]) => {
      snapshot();
      apply(deleteNodes(graph.current, ids));
    },
    [apply, snapshot],
  );

  const onBeforeDelete: OnBeforeDelete<CanvasNode, CanvasEdge> = useCallback(
    async ({ nodes: ns, edges: es }) => {
      if (readOnly) return false;
      snapshot();
      let g = graph.current;
      if (ns.length > 0)
        g = deleteNodes(
          g,
          ns.map((n) => n.id),
        );
      const gone = new Set(es.map((e) => e.id));
      apply({ nodes: g.nodes, edges: g.edges.filter((e) => !gone.has(e.id)) });
      return false;
    },
    [apply, readOnly, snapshot],
  );

  const onDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      if (readOnly) return;
      const type = e.dataTransfer.getData(DRAG_TYPE_KEY) as NodeType;
      if (!type) return;
      const at = flow.screenToFlowPosition({ x: e.clientX, y: e.clientY });
      const current = graph.current.nodes;
      const parent = subProcessAt(current, at);
      if (isSubProcess(type) && parent) return;
      const node: CanvasNode = {
        id: newNodeId(),
        type,
        position: at,
        data: newNodeData(type, t(typeNameKey(type))),
        selected: true,
      };
      if (isSubProcess(type)) {
        Object.assign(node, { ...SUB_PROCESS_SIZE, style: { ...SUB_PROCESS_SIZE } });
        node.data.hasErrorEvent = false;
      }
      if (parent) {
        node.parentId = parent.id;
        node.extent = 'parent';
        node.position = clampInto(parent, current, at, sizeOf(node));
      }
      snapshot();
      setNodes(orderNodes([...current.map((n) => (n.selected ? { ...n, selected: false } : n)), node]));
      setEdges((es) => es.map((x) => (x.selected ? { ...x, selected: false } : x)));
      note(`drop ${type}`);
    },
    [flow, readOnly, snapshot, t],
  );

  const frameUnder = (node: CanvasNode) =>
    flow
      .getIntersectingNodes(node)
      .find((n) => isSubProcess(n.data.type) && n.id !== node.parentId && n.id !== node.id) as CanvasNode | undefined;

  const actions: DesignerActions = useMemo(
    () => ({
      readOnly,
      errors,
      highlightFrames: highlight,
      updateNode: (id: string, patch: Partial<NodeData>) => {
        setNodes((ns) => ns.map((n) => (n.id === id ? { ...n, data: { ...n.data, ...patch } } : n)));
        if ('timeout' in patch && !patch.timeout) setEdges((es) => dropHandleEdges(es, id, 'TIMER_EVENT'));
        if ('hasErrorEvent' in patch && !patch.hasErrorEvent)
          setEdges((es) => dropHandleEdges(es, id, 'ERROR_BOUNDARY_EVENT'));
        if ('timeout' in patch || 'hasErrorEvent' in patch) requestAnimationFrame(() => updateInternals(id));
      },
      deleteNode: (id: string) => removeNodes([id]),
      takeOut: (id: string) => {
        snapshot();
        apply(moveOut(graph.current, id));
      },
      switchGateway: (id, kind) => {
        apply(switchGateway(graph.current, id, kind, t(typeNameKey(kind))));
        requestAnimationFrame(() => updateInternals(id));
      },
      ungroup: (id: string) => {
        snapshot();
        apply(ungroup(graph.current, id));
      },
      openFrameSettings: setFrameSettings,
      openEdge: (id: string, tab: EdgeTab = 'script') => setEdgeDrawer({ id, tab }),
      frameMinSize: (id: string) => minFrameSize(graph.current.nodes, id),
      hasChildren: (id: string) => graph.current.nodes.some((n) => n.parentId === id),
    }),
    [apply, errors, highlight, readOnly, removeNodes, snapshot, t, updateInternals],
  );

  const selectedTop = nodes.filter((n) => n.selected && !n.parentId && !isSubProcess(n.data.type));
  const selectedEdges = edges.filter((e) => e.selected);
  const selectedNode = nodes.find((n) => n.selected);

  const runLayout = () => {
    try {
      const next = autoLayout(graph.current);
      snapshot();
      apply(next);
      requestAnimationFrame(() => void flow.fitView(FIT_VIEW));
    } catch (e) {
      if (e instanceof CycleError) toast.error(t('scenarioDesigner.cycle'));
      else throw e;
    }
  };

  const saveEdge = (id: string, data: EdgeData, error?: GlobalError) => {
    let es = graph.current.edges.map((e) => (e.id === id ? { ...e, data } : e));
    if (error) {
      setGlobalErrors((list) => upsertGlobalError(list, error));
      es = spreadGlobalError(es, error);
    }
    setEdges(es);
    setEdgeDrawer(null);
  };

  return (
    <DesignerContext.Provider value={actions}>
      <div
        className="vorn-designer-canvas"
        onDragOver={(e) => {
          e.preventDefault();
          e.dataTransfer.dropEffect = 'move';
        }}
      >
        <Palette disabled={readOnly} />
        <div className="vorn-designer-flow">
          <ReactFlow<CanvasNode, CanvasEdge>
            nodes={nodes}
            edges={edges}
            nodeTypes={nodeTypes}
            edgeTypes={edgeTypes}
            onNodesChange={onNodesChange}
            onEdgesChange={onEdgesChange}
            onConnect={onConnect}
            isValidConnection={isValidConnection}
            onBeforeDelete={onBeforeDelete}
            onDrop={onDrop}
            onNodeDragStart={() => snapshot()}
            onSelectionDragStart={() => snapshot()}
            onNodeDrag={(_e, node) => {
              const movable = !isSubProcess(node.data.type);
              setHighlight(movable && Boolean(frameUnder(node)));
            }}
            onNodeDragStop={(_e, node) => {
              setHighlight(false);
              if (isSubProcess(node.data.type)) return;
              const frame = frameUnder(node);
              if (frame) apply(moveInto(graph.current, node.id, frame.id));
            }}
            deleteKeyCode={readOnly ? null : ['Backspace', 'Delete']}
            nodesDraggable={!readOnly}
            nodesConnectable={!readOnly}
            minZoom={0.1}
            proOptions={{ hideAttribution: true }}
            forceColorMode={theme === 'DARK' ? 'dark' : 'light'}
          >
            <Background variant={BackgroundVariant.Dots} gap={25} />
            <MiniMap pannable position="top-right" className="vorn-designer-minimap" />
            {!readOnly && selectedTop.length > 1 && (
              <Panel position="top-center">
                <Button
                  icon={<GroupOutlined />}
                  onClick={() => {
                    snapshot();
                    apply(
                      group(
                        graph.current,
                        selectedTop.map((n) => n.id),
                        { ...newNodeData('SUB_PROCESS', t(typeNameKey('SUB_PROCESS'))), hasErrorEvent: false },
                      ),
                    );
                  }}
                >
                  {t('scenarioDesigner.group')}
                </Button>
              </Panel>
            )}
            <Panel position="bottom-center" className="vorn-designer-history">
              <Tooltip title={t('scenarioDesigner.undo')}>
                <Button
                  icon={<UndoOutlined />}
                  aria-label={t('scenarioDesigner.undo')}
                  disabled={readOnly || !history.current.canUndo}
                  onClick={undo}
                />
              </Tooltip>
              <Tooltip title={t('scenarioDesigner.redo')}>
                <Button
                  icon={<RedoOutlined />}
                  aria-label={t('scenarioDesigner.redo')}
                  disabled={readOnly || !history.current.canRedo}
                  onClick={redo}
                />
              </Tooltip>
              <Tooltip title={t('scenarioDesigner.layout')}>
                <Button
                  icon={<NodeIndexOutlined />}
                  aria-label={t('scenarioDesigner.layout')}
                  disabled={readOnly}
                  onClick={runLayout}
                />
              </Tooltip>
            </Panel>
            <Panel position="bottom-right" className="vorn-designer-debug-toggle">
              <Tooltip title={t('scenarioDesigner.debug')}>
                <Button
                  size="small"
                  icon={<BugOutlined />}
                  aria-label={t('scenarioDesigner.debug')}
                  type={debug ? 'primary' : 'default'}
                  onClick={() => setDebug((d) => !d)}
                />
              </Tooltip>
            </Panel>
            {debug && (
              <Panel position="bottom-right" className="vorn-designer-debug">
                <div>
                  x {viewport.x.toFixed(0)} y {viewport.y.toFixed(0)} zoom {viewport.zoom.toFixed(2)}
                </div>
                {selectedNode && (
                  <pre>
                    {JSON.stringify(
                      { id: selectedNode.id, position: selectedNode.position, data: selectedNode.data },
                      null,
                      2,
                    )}
                  </pre>
                )}
                {selectedEdges.map((e) => (
                  <pre key={e.id}>
                    {JSON.stringify({ id: e.id, script: e.data?.script, condition: e.data?.conditionExpression })}
                  </pre>
                ))}
                <ol>
                  {log.map((l, i) => (
                    <li key={i}>{l}</li>
                  ))}
                </ol>
              </Panel>
            )}
          </ReactFlow>
        </div>
      </div>
      {edgeDrawer && (
        <EdgeDrawer
          key={edgeDrawer.id + edgeDrawer.tab}
          edge={edges.find((e) => e.id === edgeDrawer.id)}
          tab={edgeDrawer.tab}
          globalErrors={globalErrors}
          readOnly={readOnly}
          onClose={() => setEdgeDrawer(null)}
          onSave={saveEdge}
        />
      )}
      {frameSettings && (
        <FrameSettingsDrawer node={nodes.find((n) => n.id === frameSettings)} onClose={() => setFrameSettings(null)} />
      )}
    </DesignerContext.Provider>
  );
}
