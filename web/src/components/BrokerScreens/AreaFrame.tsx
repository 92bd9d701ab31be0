// A screen of a broker area inside the frame's error boundary and, when it names one, behind
// its permission.
import type { ReactNode } from 'react';
import { FrameErrorBoundary } from '../common/ErrorBoundary';
import { PermissionGate } from '../permissions/permissions';

export function ErrorBoundaryRoute({ permission, children }: { permission?: string; children: ReactNode }) {
  const content = <FrameErrorBoundary>{children}</FrameErrorBoundary>;
  return permission ? <PermissionGate permission={permission}>{content}</PermissionGate> : content;
}
