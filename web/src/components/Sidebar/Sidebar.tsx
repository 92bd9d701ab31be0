import {
  ApartmentOutlined,
  ApiOutlined,
  DashboardOutlined,
  LeftOutlined,
  NodeIndexOutlined,
  RightOutlined,
  SettingOutlined,
} from '@ant-design/icons';
import { Button, Layout, Menu, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { getAppVersion, isDesktop } from '../../lib/shell/bridge';
import { withoutSnapshot } from '../../lib/utils/format';
import { paths } from '../../routes/paths';

const ENTRIES = [
  { key: paths.dashboard(), label: 'general.dashboard', icon: <DashboardOutlined /> },
  { key: paths.scenarios.root(), label: 'general.scenarios', icon: <NodeIndexOutlined /> },
  { key: paths.rest(), label: 'general.rest', icon: <ApiOutlined /> },
  { key: paths.brokers(), label: 'general.brokers', icon: <ApartmentOutlined /> },
  { key: paths.management.root(), label: 'general.management', icon: <SettingOutlined /> },
];

export function selectedEntry(pathname: string): string {
  const match = ENTRIES.filter((e) => e.key !== '/' && (pathname === e.key || pathname.startsWith(`${e.key}/`)));
  return match[0]?.key ?? (pathname === '/' ? '/' : '');
}

// The version shown in the sidebar: the shell's in the desktop, the backend's elsewhere.
function useVersion(): string | undefined {
  const desktop = isDesktop();
  const [shellVersion, setShellVersion] = useState<string>();
  useEffect(() => {
    if (!desktop) return;
    getAppVersion()
      .then(setShellVersion)
      .catch((e) => console.error('Ошибка при получении версии:', e));
  }, [desktop]);
  const info = useEndpointQuery('getApplicationInfo', [], { enabled: !desktop, meta: { silent: true } });
  return withoutSnapshot(desktop ? shellVersion : info.data?.version);
}

export function Sidebar() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const navigate = useNavigate();
  const location = useLocation();
  const version = useVersion();
  return (
    <Layout.Sider
      aria-label="Sidebar"
      collapsed={!open}
      width={220}
      collapsedWidth={64}
      theme="light"
      className="vorn-sidebar"
    >
      <div className="vorn-logo">
        <img src="/favicon/icon.png" alt="VoRn" width={open ? 36 : 28} />
        {open && <span className="vorn-logo-text">VoRn</span>}
      </div>
      <Menu
        mode="inline"
        selectedKeys={[selectedEntry(location.pathname)]}
        items={ENTRIES.map((e) => ({ key: e.key, icon: e.icon, label: t(e.label) }))}
        onClick={({ key }) => navigate(key)}
      />
      <Button
        className="vorn-sidebar-toggle"
        size="small"
        shape="circle"
        icon={open ? <LeftOutlined /> : <RightOutlined />}
        aria-label={open ? t('action.collapseSidebar') : t('action.expandSidebar')}
        onClick={() => setOpen(!open)}
      />
      {open && version && (
        <Typography.Text type="secondary" className="vorn-version">
          {t('vornVersion')}
          {version}
        </Typography.Text>
      )}
    </Layout.Sider>
  );
}
