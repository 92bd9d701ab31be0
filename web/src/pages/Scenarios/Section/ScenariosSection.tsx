// The scenario section's frame: the header "Сценарии" with its links, above the child page. The
// designer and its run-history and versions pages bring headers of their own, so there the frame
// shows the child page alone.
import { Flex, Space, Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { NavLink, Outlet, useLocation } from 'react-router';
import { HeaderPortal } from '../../../components/common/PageHeading';
import { PermissionGate } from '../../../components/permissions/permissions';
import { paths } from '../../../routes/paths';
import '../List/scenarioList.css';

const SCENARIO_PAGE = /^\/ui\/scenarios\/list\/[^/]+(\/|$)/;

// Whether a path is the designer of a scenario or one of its child pages.
export const ownsHeader = (pathname: string) => SCENARIO_PAGE.test(pathname);

export function ScenariosSection() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const link = (to: string, text: string) => (
    <NavLink to={to} className={({ isActive }) => (isActive ? 'active' : undefined)}>
      {text}
    </NavLink>
  );
  return (
    <>
      {!ownsHeader(pathname) && (
        <HeaderPortal>
          <Flex align="center" gap={24} wrap>
            <Typography.Title level={4} style={{ margin: 0 }}>
              {t('scenarioList.section.title')}
            </Typography.Title>
            <nav className="vorn-scenario-section-nav" aria-label={t('scenarioList.section.title')}>
              <Space size={8}>
                <PermissionGate permission="canViewScenarioMonitoring">
                  {link(paths.scenarios.monitoring(), t('scenarioList.section.monitoring'))}
                </PermissionGate>
                {link(paths.scenarios.list(), t('scenarioList.section.list'))}
                {link(paths.scenarios.connections(), t('scenarioList.section.connections'))}
              </Space>
            </nav>
          </Flex>
        </HeaderPortal>
      )}
      <Outlet />
    </>
  );
}

export default ScenariosSection;
