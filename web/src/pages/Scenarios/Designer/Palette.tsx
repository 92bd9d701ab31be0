// The palette at the canvas's left edge: each entry is dragged onto the canvas.
import { BranchesOutlined } from '@ant-design/icons';
import { Button, Divider, Tooltip } from 'antd';
import { useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { GatewayGlyph } from './nodes';
import { DRAG_TYPE_KEY, GATEWAY_TYPES, PALETTE, typeNameKey } from './logic/nodeTypes';
import type { NodeType } from './logic/model';

function Entry({ type, disabled }: { type: NodeType; disabled: boolean }) {
  const { t } = useTranslation();
  const onDragStart = (e: DragEvent) => {
    e.dataTransfer.setData(DRAG_TYPE_KEY, type);
    e.dataTransfer.effectAllowed = 'move';
  };
  return (
    <div
      className="vorn-palette-entry"
      data-palette={type}
      draggable={!disabled}
      onDragStart={onDragStart}
      aria-disabled={disabled}
    >
      {type.endsWith('_GATEWAY') && <GatewayGlyph type={type} />}
      <span>{t(typeNameKey(type))}</span>
    </div>
  );
}

export function Palette({ disabled }: { disabled: boolean }) {
  const { t } = useTranslation();
  const [gateways, setGateways] = useState(false);
  return (
    <div className="vorn-palette">
      {PALETTE.map((type) => (
        <Entry key={type} type={type} disabled={disabled} />
      ))}
      <Divider style={{ margin: '4px 0' }} />
      <div className="vorn-palette-gateways">
        <Tooltip title={t('scenarioDesigner.gateways')} placement="right">
          <Button block icon={<BranchesOutlined />} onClick={() => setGateways((g) => !g)} aria-expanded={gateways}>
            {t('scenarioDesigner.gateways')}
          </Button>
        </Tooltip>
        {gateways && (
          <div className="vorn-palette-gateway-list">
            {GATEWAY_TYPES.map((g) => (
              <Entry key={g} type={g} disabled={disabled} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
