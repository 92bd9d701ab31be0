// "Sub-process settings": its timeout and error handling, as on a task card.
import { Drawer } from 'antd';
import { useTranslation } from 'react-i18next';
import { useDrawerZIndex } from '../../../contexts/drawers';
import { TimeoutAndErrors } from './nodes';
import type { CanvasNode } from './logic/model';

export function FrameSettingsDrawer({ node, onClose }: { node: CanvasNode | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const z = useDrawerZIndex(Boolean(node));
  if (!node) return null;
  return (
    <Drawer open zIndex={z} size={400} title={t('scenarioDesigner.subProcessSettings')} onClose={onClose}>
      <TimeoutAndErrors id={node.id} data={node.data} repeat={false} withTimeout />
    </Drawer>
  );
}
