// The parameter buttons beside a message or request editor: the local parameters drawer, a new
// placeholder at the cursor (when the editor takes one) and the global parameters drawer.
import { GlobalOutlined, NodeIndexOutlined, SlidersOutlined } from '@ant-design/icons';
import { Button, Tooltip } from 'antd';
import { useTranslation } from 'react-i18next';

export function ParamsActionButtons({
  onLocal,
  onInsert,
  insertDisabled,
  onGlobal,
}: {
  onLocal: () => void;
  onInsert?: () => void;
  insertDisabled?: boolean;
  onGlobal?: () => void;
}) {
  const { t } = useTranslation();
  const button = (key: string, icon: React.ReactNode, onClick: () => void, disabled?: boolean) => (
    <Tooltip title={t(key)}>
      <Button icon={icon} aria-label={t(key)} disabled={disabled} onClick={onClick} />
    </Tooltip>
  );
  return (
    <>
      {button('templateParams.drawer.local', <SlidersOutlined />, onLocal)}
      {onInsert && button('templateParams.drawer.insert', <NodeIndexOutlined />, onInsert, insertDisabled)}
      {onGlobal && button('templateParams.drawer.global', <GlobalOutlined />, onGlobal)}
    </>
  );
}
