// The brokers page: the broker sidebar and the chosen screen side by side, the sidebar's width
// set by dragging the divider (15 % at first, from 10 % to 50 %, or folded away to 0).
import { DatabaseOutlined } from '@ant-design/icons';
import { Typography } from 'antd';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet, useLocation } from 'react-router';
import { BrokersSidebar } from '../../components/Sidebar/BrokersSidebar';
import { paths } from '../../routes/paths';
import { DisabledBrokerGate } from './DisabledBroker';
import { panelWidth } from './panels';
import { useLayout } from '../../lib/layouts';

// The layout "Brokers page": its width lives as long as the interface.
const LAYOUT = 'Brokers page';

export default function BrokersPage() {
  const { t } = useTranslation();
  const location = useLocation();
  const [width, set] = useLayout(LAYOUT, 15);
  const box = useRef<HTMLDivElement>(null);
  const chosen = location.pathname.replace(/\/+$/, '') !== paths.brokers();
  return (
    <div className="vorn-brokers-page" ref={box}>
      <div className="vorn-brokers-left" style={{ width: `${width}%` }} data-testid="brokers-left">
        {width > 0 && <BrokersSidebar />}
      </div>
      <div
        className="vorn-brokers-divider"
        role="separator"
        aria-orientation="vertical"
        aria-valuenow={width}
        data-testid="brokers-divider"
        onPointerDown={(e) => {
          e.preventDefault();
          const total = box.current?.getBoundingClientRect();
          if (!total) return;
          const move = (m: PointerEvent) => set(panelWidth(((m.clientX - total.left) / total.width) * 100));
          const up = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
          };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
        }}
        onDoubleClick={() => set(width === 0 ? 15 : 0)}
      />
      <div className="vorn-brokers-right">
        {chosen ? (
          <DisabledBrokerGate>
            <Outlet />
          </DisabledBrokerGate>
        ) : (
          <div className="vorn-brokers-empty">
            <DatabaseOutlined className="vorn-brokers-illustration" />
            <Typography.Text type="secondary">
              {t('brokersArea.chooseToView')}
              <br />
              {t('brokersArea.detailed')}
            </Typography.Text>
          </div>
        )}
      </div>
    </div>
  );
}
