// The management area: a tab bar of links over the child routes (hidden on the bare path).
import { NavLink, Outlet, useLocation } from 'react-router';
import { useTranslation } from 'react-i18next';
import { useFeature } from '../../lib/features';
import { paths } from '../../routes/paths';

export default function Management() {
  const { t } = useTranslation();
  const location = useLocation();
  const groups = useFeature('management.groups');
  const bare = location.pathname.replace(/\/+$/, '') === paths.management.root();
  const tabs = [
    { to: paths.management.brokersList(), label: t('managementArea.tabs.brokers') },
    { to: paths.management.allUsersActions(), label: t('managementArea.tabs.actions') },
    ...(groups ? [{ to: paths.management.groups(), label: t('managementArea.tabs.groups') }] : []),
  ];
  return (
    <div className="vorn-management">
      {!bare && (
        <nav className="vorn-tabs" aria-label="Management">
          {tabs.map((tab) => (
            <NavLink key={tab.to} to={tab.to} className={({ isActive }) => `vorn-tab${isActive ? ' is-active' : ''}`}>
              {tab.label}
            </NavLink>
          ))}
        </nav>
      )}
      <Outlet />
    </div>
  );
}
