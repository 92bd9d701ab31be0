// Summary tiles: a titled section of small labelled figures.
import { Card, Flex, Typography } from 'antd';
import type { ReactNode } from 'react';

export type TileTone = 'success' | 'error' | undefined;

export function Tile({
  label,
  children,
  title,
  tone,
}: {
  label: ReactNode;
  children: ReactNode;
  title?: string;
  tone?: TileTone;
}) {
  return (
    <Card size="small" className="vorn-tile" title={undefined}>
      <Typography.Text type="secondary" className="vorn-tile-label" title={title}>
        {label}
      </Typography.Text>
      <div className={`vorn-tile-value${tone ? ` is-${tone}` : ''}`}>{children}</div>
    </Card>
  );
}

export function TileSection({ title, children }: { title?: ReactNode; children: ReactNode }) {
  return (
    <section className="vorn-tile-section">
      {title && (
        <Typography.Title level={5} style={{ marginTop: 0 }}>
          {title}
        </Typography.Title>
      )}
      <Flex wrap gap={12}>
        {children}
      </Flex>
    </section>
  );
}
