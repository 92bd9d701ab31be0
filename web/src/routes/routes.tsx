// The route table. Every page loads on demand behind the loading placeholder.
import { Suspense, type ComponentType, type ReactNode } from 'react';
import { Navigate, type RouteObject } from 'react-router';
import { PageLoading } from '../components/common/PageLoading';
import { ProtectedRoute } from '../components/permissions/permissions';
import { AccessDeniedPage, ForbiddenPage, NotFoundPage } from '../pages/Error/ErrorPages';
// The scenario section's frame holds the redirect of its bare path, so it loads with the table.
import { ScenariosSection } from '../pages/Scenarios/Section/ScenariosSection';
import { paths, withChildren } from './paths';
import { lazyPage } from '../components/common/lazyPage';
import { KINDS } from '../kinds';

const Dashboard = lazyPage('pages/Dashboard/Dashboard', () => import('../pages/Dashboard/Dashboard'));
const Notifications = lazyPage(
  'pages/Notifications/Notifications',
  () => import('../pages/Notifications/Notifications'),
);
const SharedMessage = lazyPage('pages/SharedMessage', () => import('../pages/SharedMessage'));
const Management = lazyPage('pages/Management/Management', () => import('../pages/Management/Management'));
const Groups = lazyPage('pages/Management/Groups', () => import('../pages/Management/Groups'));
const RecentActionsHistory = lazyPage(
  'pages/RecentActionsHistory/RecentActionsHistory',
  () => import('../pages/RecentActionsHistory/RecentActionsHistory'),
);
const AllActionsHistory = lazyPage(
  'pages/RecentActionsHistory/AllActionsHistory',
  () => import('../pages/RecentActionsHistory/AllActionsHistory'),
);
const Profile = lazyPage('pages/Profile/Profile', () => import('../pages/Profile/Profile'));
const Faq = lazyPage('pages/Faq/Faq', () => import('../pages/Faq/Faq'));
const BrokersPage = lazyPage('pages/Brokers/BrokersPage', () => import('../pages/Brokers/BrokersPage'));
const BrokersList = lazyPage('pages/Management/BrokersList', () => import('../pages/Management/BrokersList'));
const Rest = lazyPage('pages/Rest/Rest', () => import('../pages/Rest/Rest'));
const ScenarioDesigner = lazyPage(
  'pages/Scenarios/Designer/ScenarioDesigner',
  () => import('../pages/Scenarios/Designer/ScenarioDesigner'),
);
const ScenarioMonitoring = lazyPage(
  'pages/Scenarios/Monitoring/ScenarioMonitoring',
  () => import('../pages/Scenarios/Monitoring/ScenarioMonitoring'),
);
const ScenarioRunHistory = lazyPage(
  'pages/Scenarios/History/ScenarioRunHistory',
  () => import('../pages/Scenarios/History/ScenarioRunHistory'),
);
const ScenarioList = lazyPage(
  'pages/Scenarios/List/ScenarioList',
  () => import('../pages/Scenarios/List/ScenarioList'),
);
const ScenarioVersions = lazyPage(
  'pages/Scenarios/Versions/ScenarioVersions',
  () => import('../pages/Scenarios/Versions/ScenarioVersions'),
);
const ScenarioConnections = lazyPage(
  'pages/Scenarios/Connections/Connections',
  () => import('../pages/Scenarios/Connections/Connections'),
);
// The error pages are part of the frame (its error boundary shows them), so they load with it.
const ErrorPages = { Forbidden: ForbiddenPage, AccessDenied: AccessDeniedPage, NotFound: NotFoundPage };

function page(element: ReactNode, permission?: string): ReactNode {
  const content = <Suspense fallback={<PageLoading />}>{element}</Suspense>;
  return permission ? <ProtectedRoute permission={permission}>{content}</ProtectedRoute> : content;
}

const screen = (C: ComponentType, permission?: string) => page(<C />, permission);

// Each broker kind's area, below the brokers page.
const KIND_AREAS = KINDS.map(({ area }) => ({ ...area, Page: lazyPage(area.page.name, area.page.load) }));

export function buildRoutes(desktop: boolean): RouteObject[] {
  return [
    { index: true, element: screen(Dashboard, 'canViewDashboard') },
    // The shell opens "index.html" by name.
    { path: '/index.html', element: <Navigate to="/" replace /> },
    {
      path: paths.management.root(),
      element: screen(Management),
      children: [
        { index: true, element: <Navigate to="brokers-list" replace /> },
        { path: 'brokers-list', element: screen(BrokersList, 'canViewBrokersList') },
        { path: 'all-users-actions', element: screen(AllActionsHistory, 'canViewUsersActionsHistory') },
        // User groups are a web-only feature: the desktop offers neither the tab nor the route.
        ...(desktop ? [] : [{ path: 'management-groups', element: screen(Groups, 'canViewManagementGroups') }]),
      ],
    },
    {
      path: paths.scenarios.root(),
      element: <ScenariosSection />,
      children: [
        { index: true, element: <Navigate to="list" replace /> },
        { path: 'monitoring', element: screen(ScenarioMonitoring, 'canViewScenarioMonitoring') },
        { path: 'list', element: screen(ScenarioList, 'canViewScenariosList') },
        { path: 'list/:scenarioId/history', element: screen(ScenarioRunHistory, 'canViewScenariosList') },
        { path: 'list/:scenarioId/versions', element: screen(ScenarioVersions, 'canViewScenariosList') },
        { path: 'list/:scenarioId', element: screen(ScenarioDesigner, 'canViewScenariosList') },
        { path: 'connections', element: screen(ScenarioConnections) },
      ],
    },
    { path: withChildren(paths.rest()), element: screen(Rest, 'canViewRest') },
    // The brokers page holds the screens of every kind beside its sidebar.
    {
      path: paths.brokers(),
      element: screen(BrokersPage, 'canViewBrokers'),
      children: [
        ...KIND_AREAS.map((area) => ({
          path: withChildren(area.route),
          element: screen(area.Page, area.permission),
        })),
      ],
    },
    { path: paths.sharedMessage(), element: screen(SharedMessage) },
    { path: paths.profile(), element: screen(Profile) },
    { path: '/ui/profile/:userId', element: screen(Profile) },
    { path: withChildren(paths.faq()), element: screen(Faq) },
    { path: paths.notifications(), element: screen(Notifications) },
    { path: paths.actions(), element: screen(RecentActionsHistory) },
    { path: paths.accessDenied(), element: screen(ErrorPages.AccessDenied) },
    { path: paths.forbidden(), element: screen(ErrorPages.Forbidden) },
    { path: paths.notFound(), element: screen(ErrorPages.NotFound) },
    { path: '*', element: <Navigate to={paths.notFound()} replace /> },
  ];
}
