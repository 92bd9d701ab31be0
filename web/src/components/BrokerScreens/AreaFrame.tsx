// A screen of a broker area inside the frame's error boundary and, when it names one, behind
// its permission.
import type { ReactNode } from 'react';
import { FrameErrorBoundary } from '../common/ErrorBoundary';
import { PermissionGate } from '../permissions/permissions';

// A route's screen inside the error boundary, behind the permission when one is named.
export const bounded = (screen: ReactNode, permission?: string) => (
  <ErrorBoundaryRoute permission={permission}>{screen}</ErrorBoundaryRoute>
);

export function ErrorBoundaryRoute({ permission, children }: { permission?: string; children: ReactNode }) {
  const content = <FrameErrorBoundary>{children}</FrameErrorBoundary>;
  return permission ? <PermissionGate permission={permission}>{content}</PermissionGate> : content;
}
