// Permission gates. The system serves its one local user, so every permission is granted and
// every gated element is shown; the gates stay so that screens name what they need.
import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router';

export type Role = 'admin' | 'superuser' | 'user' | 'viewer';

export function hasPermission(_permission: string): boolean {
  return true;
}

export function PermissionGate({ permission, children }: { permission: string; children: ReactNode }) {
  return hasPermission(permission) ? <>{children}</> : null;
}

export function ProtectedRoute({ permission, children }: { permission: string; children: ReactNode }) {
  const location = useLocation();
  if (hasPermission(permission)) return <>{children}</>;
  return <Navigate to="/" replace state={{ accessDenied: true, from: `${location.pathname}${location.search}` }} />;
}
