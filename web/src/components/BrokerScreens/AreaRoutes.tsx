// A broker area's routes: the area's own address and "broker" both open the broker's info page
// ("broker/info"), which the area declares with its other routes.
import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';

export function BrokerAreaRoutes({ children }: { children: ReactNode }) {
  return (
    <Routes>
      <Route index element={<Navigate to="broker" replace />} />
      <Route path="broker" element={<Navigate to="info" replace />} />
      {children}
    </Routes>
  );
}
