import { Breadcrumb, Flex, Typography } from 'antd';
import { useEffect, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { PORTAL_IDS } from '../../routes/paths';

// Renders its content into the header's title element once that element exists.
export function HeaderPortal({ children }: { children: ReactNode }) {
  const [target, setTarget] = useState<HTMLElement | null>(null);
  useEffect(() => setTarget(document.getElementById(PORTAL_IDS.pageHeaderTitle)), []);
  return target ? createPortal(<div style={{ paddingTop: 10 }}>{children}</div>, target) : null;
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
        <div>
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
