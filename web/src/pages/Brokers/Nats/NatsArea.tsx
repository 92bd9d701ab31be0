// The NATS area below /ui/brokers/nats/:natsBrokerName.
import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate, Route } from 'react-router';
import { BrokerAreaRoutes } from '../../../components/BrokerScreens/AreaRoutes';
import { FrameErrorBoundary } from '../../../components/common/ErrorBoundary';
import { ProtectedRoute } from '../../../components/permissions/permissions';
import { PageLoading } from '../../../components/common/PageLoading';

const Overview = lazy(() => import('./NatsOverview'));
const Streams = lazy(() => import('./StreamList'));
const Stream = lazy(() => import('./StreamPage'));
const Consumers = lazy(() => import('./ConsumerList'));

const guarded = (permission: string, node: ReactNode, boundary = false) => (
  <ProtectedRoute permission={permission}>
    <Suspense fallback={<PageLoading />}>{boundary ? <FrameErrorBoundary>{node}</FrameErrorBoundary> : node}</Suspense>
  </ProtectedRoute>
);

export default function NatsArea() {
  return (
    <BrokerAreaRoutes>
      <Route path="broker/info" element={guarded('canViewNatsBroker', <Overview />)} />
      <Route path="all-streams" element={guarded('canViewNatsBrokerStreams', <Streams />, true)} />
      <Route path="all-streams/:streamName" element={<Navigate to="messages" replace />} />
      <Route path="all-streams/:streamName/:tab" element={guarded('canViewNatsBrokerStreams', <Stream />)} />
      <Route path="consumers" element={guarded('canViewNatsBrokerConsumers', <Consumers />, true)} />
      <Route path="*" element={guarded('canViewNatsBrokerStreams', <Streams />, true)} />
    </BrokerAreaRoutes>
  );
}
