// The Redis area below /ui/brokers/redis/:redisBrokerName.
import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { FrameErrorBoundary } from '../../../components/common/ErrorBoundary';
import { ProtectedRoute } from '../../../components/permissions/permissions';
import { PageLoading } from '../../../components/common/PageLoading';

const Overview = lazy(() => import('./RedisOverview'));
const Keys = lazy(() => import('./KeyBrowser'));
const Lists = {
  Streams: lazy(() => import('./StreamsAndGroups').then((m) => ({ default: m.RedisStreamList }))),
  StreamCreate: lazy(() => import('./StreamsAndGroups').then((m) => ({ default: m.RedisStreamCreate }))),
  Groups: lazy(() => import('./StreamsAndGroups').then((m) => ({ default: m.RedisGroupList }))),
  GroupCreate: lazy(() => import('./StreamsAndGroups').then((m) => ({ default: m.RedisGroupCreate }))),
  Group: lazy(() => import('./GroupPage').then((m) => ({ default: m.RedisGroupPage }))),
  Consumers: lazy(() => import('./GroupPage').then((m) => ({ default: m.RedisConsumerList }))),
};

const show = (node: ReactNode, boundary = true) => (
  <Suspense fallback={<PageLoading />}>{boundary ? <FrameErrorBoundary>{node}</FrameErrorBoundary> : node}</Suspense>
);

export default function RedisArea() {
  return (
    <Routes>
      <Route index element={<Navigate to="broker" replace />} />
      <Route path="broker" element={<Navigate to="info" replace />} />
      <Route path="broker/info" element={show(<Overview />, false)} />
      <Route
        path="broker/info/:section"
        element={<ProtectedRoute permission="canViewRedisBroker">{show(<Overview />, false)}</ProtectedRoute>}
      />
      <Route path="keys" element={show(<Keys />)} />
      <Route path="all-streams" element={show(<Lists.Streams />)} />
      <Route path="all-streams/create-streams" element={show(<Lists.StreamCreate />)} />
      <Route path="all-streams/:streamName/all-groups" element={show(<Lists.Groups />)} />
      <Route path="all-streams/:streamName/all-groups/create-group" element={show(<Lists.GroupCreate />)} />
      <Route path="all-streams/:streamName/all-groups/:groupName" element={<Navigate to="messages" replace />} />
      <Route path="all-streams/:streamName/all-groups/:groupName/:tab" element={show(<Lists.Group />)} />
      <Route path="consumers" element={show(<Lists.Consumers />)} />
      <Route path="*" element={show(<Lists.Streams />)} />
    </Routes>
  );
}
