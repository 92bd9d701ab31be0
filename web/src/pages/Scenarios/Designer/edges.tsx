// The canvas's connections: a curve coloured by kind with the script chip at its middle and, for a
// conditioned gateway connection, the "if" chip near its target.
import { CodeOutlined } from '@ant-design/icons';
import { Tooltip } from 'antd';
import { BaseEdge, EdgeLabelRenderer, getBezierPath, type EdgeProps } from '@xyflow/react';
import { useTranslation } from 'react-i18next';
import { useDesigner } from './designerContext';
import type { CanvasEdge } from './logic/model';

export function DesignerEdge(p: EdgeProps<CanvasEdge>) {
  const { t } = useTranslation();
  const { openEdge } = useDesigner();
  const [path, labelX, labelY] = getBezierPath(p);
  const kind = p.type ?? 'DEFAULT';
  const hasScript = Boolean(p.data?.script);
  const condition = p.data?.conditionExpression;
  return (
    <>
      <BaseEdge id={p.id} path={path} markerEnd={p.markerEnd} className={`vorn-edge vorn-edge-${kind}`} />
      <EdgeLabelRenderer>
        <button
          type="button"
          className={`vorn-edge-chip nodrag nopan${hasScript ? ' marked' : ''}`}
          data-edge-id={p.id}
          aria-label={t('scenarioDesigner.edge.script')}
          style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}
          onClick={() => openEdge(p.id, kind === 'ERROR_BOUNDARY_EVENT' ? 'error' : 'script')}
        >
          <CodeOutlined />
        </button>
        {kind === 'GATEWAY' && condition && (
          <Tooltip title={condition}>
            <button
              type="button"
              className="vorn-edge-if nodrag nopan"
              data-edge-id={p.id}
              style={{ transform: `translate(-100%, -50%) translate(${p.targetX - 12}px, ${p.targetY}px)` }}
              onClick={() => openEdge(p.id, 'condition')}
            >
              {t('scenarioDesigner.edge.ifChip')}
            </button>
          </Tooltip>
        )}
      </EdgeLabelRenderer>
    </>
  );
}
