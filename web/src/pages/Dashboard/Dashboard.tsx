// The start page: the user's favorites from every area in four cards, two columns of equal width.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router';
import { PageHeading } from '../../components/common/PageHeading';
import { paths } from '../../routes/paths';
import { FavoriteCollection } from './FavoriteCollection';
import { FavoriteQueues } from './FavoriteQueues';
import { FavoriteScenarios } from './FavoriteScenarios';
import { FavoriteTemplates } from './FavoriteTemplates';
import './dashboard.css';

export default function Dashboard() {
  const { t } = useTranslation();
  const location = useLocation();
  const navigate = useNavigate();
  // A protected route that refused its page sends the user here with this state.
  const state = location.state as { accessDenied?: boolean; from?: string } | null;
  const denied = !!state && (state.accessDenied !== undefined || state.from !== undefined);
  useEffect(() => {
    if (!denied) return;
    if (window.localStorage.getItem('sharedMessage') !== null) window.localStorage.removeItem('sharedMessage');
    navigate(paths.accessDenied());
  }, [denied, navigate]);
  if (denied) return null;
  return (
    <>
      <PageHeading title={t('general.dashboard')} />
      <div className="vorn-dashboard" data-testid="dashboard">
        <div className="vorn-dashboard-column">
          <FavoriteQueues />
          <FavoriteScenarios />
        </div>
        <div className="vorn-dashboard-column">
          <FavoriteTemplates />
          <FavoriteCollection />
        </div>
      </div>
    </>
  );
}
