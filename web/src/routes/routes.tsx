// The route table. Every page loads on demand behind the loading placeholder.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { Navigate, type RouteObject } from 'react-router';
import { PageLoading } from '../components/common/PageLoading';
import { ProtectedRoute } from '../components/permissions/permissions';
import { AccessDeniedPage, ForbiddenPage, NotFoundPage } from '../pages/Error/ErrorPages';
// The scenario section's frame holds the redirect of its bare path, so it loads with the table.
import { ScenariosSection } from '../pages/Scenarios/Section/ScenariosSection';
import { paths, withChildren } from './paths';

const Dashboard = lazy(() => import('../pages/Dashboard/Dashboard'));
const Notifications = lazy(() => import('../pages/Notifications/Notifications'));
const SharedMessage = lazy(() => import('../pages/SharedMessage'));
const Management = lazy(() => import('../pages/Management/Management'));
const Groups = lazy(() => import('../pages/Management/Groups'));
const RecentActionsHistory = lazy(() => import('../pages/RecentActionsHistory/RecentActionsHistory'));
const AllActionsHistory = lazy(() => import('../pages/RecentActionsHistory/AllActionsHistory'));
const Profile = lazy(() => import('../pages/Profile/Profile'));
const Faq = lazy(() => import('../pages/Faq/Faq'));
const KafkaCluster = lazy(() => import('../pages/Brokers/Kafka/KafkaCluster'));
const BrokersPage = lazy(() => import('../pages/Brokers/BrokersPage'));
const RabbitArea = lazy(() => import('../pages/Brokers/Rabbit/RabbitArea'));
const ArtemisArea = lazy(() => import('../pages/Brokers/Artemis/ArtemisArea'));
const BrokersList = lazy(() => import('../pages/Management/BrokersList'));
const Rest = lazy(() => import('../pages/Rest/Rest'));
const ScenarioDesigner = lazy(() => import('../pages/Scenarios/Designer/ScenarioDesigner'));
const EtcdArea = lazy(() => import('../pages/Brokers/Etcd/EtcdArea'));
const TarantoolArea = lazy(() => import('../pages/Brokers/Tarantool/TarantoolArea'));
const NatsArea = lazy(() => import('../pages/Brokers/Nats/NatsArea'));
const RedisArea = lazy(() => import('../pages/Brokers/Redis/RedisArea'));
const ScenarioMonitoring = lazy(() => import('../pages/Scenarios/Monitoring/ScenarioMonitoring'));
const ScenarioRunHistory = lazy(() => import('../pages/Scenarios/History/ScenarioRunHistory'));
const ScenarioList = lazy(() => import('../pages/Scenarios/List/ScenarioList'));
const ScenarioVersions = lazy(() => import('../pages/Scenarios/Versions/ScenarioVersions'));
const ScenarioConnections = lazy(() => import('../pages/Scenarios/Connections/Connections'));
// The error pages are part of the frame (its error boundary shows them), so they load with it.
const ErrorPages = { Forbidden: ForbiddenPage, AccessDenied: AccessDeniedPage, NotFound: NotFoundPage };

function page(element: ReactNode, permission?: string): ReactNode {
  const content = <Suspense fallback={<PageLoading />}>{element}</Suspense>;
  return permission ? <ProtectedRoute permission={permission}>{content}</ProtectedRoute> : content;
}

const screen = (C: ComponentType, permission?: string) => page(<C />, permission);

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
        { path: withChildren(paths.rabbitmq.root()), element: screen(RabbitArea, 'canViewRabbitMQBroker') },
        { path: withChildren(paths.redis.root()), element: screen(RedisArea, 'canViewRedisBroker') },
        { path: withChildren(paths.nats.root()), element: screen(NatsArea, 'canViewNatsBroker') },
        { path: withChildren(paths.kafka.cluster()), element: screen(KafkaCluster, 'canViewClusters') },
        { path: withChildren(paths.artemis.root()), element: screen(ArtemisArea, 'canViewArtemisBroker') },
        { path: withChildren(paths.etcd.root()), element: screen(EtcdArea, 'canViewEtcdBroker') },
        { path: withChildren(paths.tarantool.root()), element: screen(TarantoolArea, 'canViewTarantoolBroker') },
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
