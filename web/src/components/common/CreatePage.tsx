// A create page: its heading with the way back, then its vertical form (named by `testId` for the
// browser tests), in a column no wider than `maxWidth`.
import { Flex, Form } from 'antd';
import type { ReactNode } from 'react';
import { PageHeading } from './PageHeading';

export function CreatePage({
  title,
  crumbs,
  maxBreadcrumbs = 3,
  maxWidth,
  testId,
  children,
}: {
  title: ReactNode;
  crumbs: { title: ReactNode; href?: string }[];
  maxBreadcrumbs?: number;
  maxWidth: number;
  testId: string;
  children: ReactNode;
}) {
  return (
    <Flex vertical gap={12} style={{ maxWidth }}>
      <PageHeading title={title} breadcrumbs={crumbs} maxBreadcrumbs={maxBreadcrumbs} />
      <Form layout="vertical" data-testid={testId}>
        {children}
      </Form>
    </Flex>
  );
}
