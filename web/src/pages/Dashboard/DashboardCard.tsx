// The frame of every dashboard card: a header with the card's pictogram, an optional action and
// its counters, a title row whose star opens and shuts the body, and a body that scrolls.
import { StarFilled } from '@ant-design/icons';
import { Flex, Spin, Typography, theme } from 'antd';
import { Suspense, useState, type ReactNode, type Ref, type UIEvent } from 'react';
import { useTranslation } from 'react-i18next';

export function Counter({ value, label, loading }: { value?: number; label?: string; loading?: boolean }) {
  const { token } = theme.useToken();
  return (
    <Flex vertical align="center" gap={2} className="vorn-dashboard-counter" data-testid="dashboard-counter">
      <div
        className="vorn-dashboard-counter-tile"
        style={{ background: token.colorFillSecondary, borderRadius: token.borderRadius, color: token.colorText }}
      >
        {loading ? <Spin size="small" /> : (value ?? 0)}
      </div>
      {label && (
        <Typography.Text type="secondary" style={{ fontSize: 12 }}>
          {label}
        </Typography.Text>
      )}
    </Flex>
  );
}

export function CardLoader({ height = 460 }: { height?: number }) {
  return (
    <Flex align="center" justify="center" style={{ height }}>
      <Spin />
    </Flex>
  );
}

export function DashboardCard({
  testId,
  icon,
  title,
  action,
  counters,
  children,
  plainBody = false,
  bodyRef,
  onBodyScroll,
}: {
  testId: string;
  icon: ReactNode;
  title: string;
  action?: ReactNode;
  counters?: ReactNode;
  children: ReactNode;
  // The body without the card background, with 16 px padding (the scenario cards bring their own).
  plainBody?: boolean;
  bodyRef?: Ref<HTMLDivElement>;
  onBodyScroll?: (e: UIEvent<HTMLDivElement>) => void;
}) {
  const { t } = useTranslation();
  const { token } = theme.useToken();
  const [open, setOpen] = useState(true);
  return (
    <section
      className="vorn-dashboard-card"
      data-testid={testId}
      aria-label={title}
      style={{
        background: token.colorBgContainer,
        border: `1px solid ${token.colorBorderSecondary}`,
        borderRadius: token.borderRadiusLG,
      }}
    >
      <Flex justify="space-between" align="center" gap={12} className="vorn-dashboard-card-header">
        <Flex align="center" gap={8}>
          <span
            className="vorn-dashboard-card-icon"
            style={{ color: token.colorPrimary, background: token.colorPrimaryBg }}
          >
            {icon}
          </span>
          {action}
        </Flex>
        <Flex gap={12}>{counters}</Flex>
      </Flex>
      <Flex
        align="center"
        gap={8}
        className="vorn-dashboard-card-title"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        aria-label={`${title}: ${t('dashboard.toggle')}`}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && setOpen(!open)}
      >
        <StarFilled style={{ color: '#faad14' }} />
        <Typography.Title level={5} style={{ margin: 0 }}>
          {title}
        </Typography.Title>
      </Flex>
      {open && (
        <div
          ref={bodyRef}
          onScroll={onBodyScroll}
          className={`vorn-dashboard-card-body${plainBody ? ' vorn-dashboard-card-body-plain' : ''}`}
          data-testid={`${testId}-body`}
          style={plainBody ? undefined : { background: token.colorFillQuaternary, borderRadius: token.borderRadius }}
        >
          <Suspense fallback={<CardLoader />}>{children}</Suspense>
        </div>
      )}
    </section>
  );
}
