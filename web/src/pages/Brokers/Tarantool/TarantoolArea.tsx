// The Tarantool area of one instance: spaces and their tuples, queues and the queue page.
import { Suspense } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { PageLoading } from '../../../components/common/PageLoading';
import { QueueList } from './QueueList';
import { QueuePage } from './QueuePage';
import { SpaceList } from './SpaceList';
import { TupleList } from './TupleList';

export default function TarantoolArea() {
  return (
    <Suspense fallback={<PageLoading />}>
      <Routes>
        {/* The bare instance address opens its first tab, the spaces. */}
        <Route index element={<Navigate to="space" replace />} />
        <Route path="space" element={<SpaceList />} />
        <Route path="space/:spaceName" element={<Navigate to="tuple" replace />} />
        <Route path="space/:spaceName/tuple" element={<TupleList />} />
        <Route path="queues" element={<QueueList />} />
        <Route path="queues/:queueName/*" element={<QueuePage />} />
      </Routes>
    </Suspense>
  );
}
