// The etcd area of one cluster: keys, observers, roles and users.
import { Suspense } from 'react';
import { Navigate, Route, Routes, useParams } from 'react-router';
import { etcdPaths } from './paths';
import { PageLoading } from '../../../components/common/PageLoading';
import { KeysScreen } from './KeysScreen';
import { ObserversScreen } from './ObserversScreen';
import { RolesScreen } from './RolesScreen';
import { UsersScreen } from './UsersScreen';

export default function EtcdArea() {
  const { etcdBrokerName } = useParams();
  return (
    <Suspense fallback={<PageLoading />}>
      <Routes>
        <Route index element={<Navigate to="broker" replace />} />
        {/* "broker" has no screen of its own here: it shows the keys. */}
        <Route path="broker" element={<Navigate to={etcdPaths.keys(etcdBrokerName)} replace />} />
        <Route path="keys/*" element={<KeysScreen />} />
        <Route path="observers/*" element={<ObserversScreen />} />
        <Route path="roles/*" element={<RolesScreen />} />
        <Route path="users/*" element={<UsersScreen />} />
      </Routes>
    </Suspense>
  );
}
