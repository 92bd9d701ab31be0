import { Breadcrumb, Flex, Typography } from 'antd';
import { useEffect, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { PORTAL_IDS } from '../../routes/paths';

// Renders its content into the element of the given id once that element exists (looked up after
// the first render, so that an element rendered beside it is found); only this part renders again
// then, not its owner.
export function PortalTo({ id, children }: { id: string; children: ReactNode }) {
  const [target, setTarget] = useState<HTMLElement | null>(null);
  useEffect(() => setTarget(document.getElementById(id)), [id]);
  return target ? createPortal(children, target) : null;
}

// Renders its content into the header's title element once that element exists.
export function HeaderPortal({ children }: { children: ReactNode }) {
  return (
    <PortalTo id={PORTAL_IDS.pageHeaderTitle}>
      <div style={{ paddingTop: 10 }}>{children}</div>
    </PortalTo>
  );
}

export function PageHeading({
  title,
  breadcrumbs,
  right,
  maxBreadcrumbs = 2,
}: {
  title: ReactNode;
  breadcrumbs?: { title: ReactNode; href?: string }[];
  right?: ReactNode;
  maxBreadcrumbs?: number;
}) {
  const crumbs = breadcrumbs?.slice(-maxBreadcrumbs);
  return (
    <HeaderPortal>
      <Flex justify="space-between" align="center" gap={16}>
        <div className="vorn-heading-text">
          {crumbs && crumbs.length > 0 && <Breadcrumb items={crumbs} />}
          <Typography.Title level={crumbs && crumbs.length > 0 ? 5 : 4} style={{ margin: 0 }}>
            {title}
          </Typography.Title>
        </div>
        {right}
      </Flex>
    </HeaderPortal>
  );
}
