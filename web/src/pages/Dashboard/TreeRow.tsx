// One row of a dashboard tree: indented by its depth, a caret when it opens, its label, and its menu.
import { CaretDownOutlined, CaretRightOutlined } from '@ant-design/icons';
import { Flex, Typography, theme } from 'antd';
import { useState, type ReactNode } from 'react';

export function TreeRow({
  depth,
  label,
  icon,
  after,
  menu,
  opens = false,
  testId,
  onDoubleClick,
  children,
}: {
  depth: number;
  label: ReactNode;
  icon?: ReactNode;
  // Shown after the label (a share mark).
  after?: ReactNode;
  menu?: ReactNode;
  // Whether a click toggles the row; its children render only while it is open (shut at first).
  opens?: boolean;
  testId?: string;
  onDoubleClick?: () => void;
  children?: (open: boolean) => ReactNode;
}) {
  const { token } = theme.useToken();
  const [open, setOpen] = useState(false);
  return (
    <li className="vorn-dashboard-row-item">
      <Flex
        align="center"
        gap={6}
        className="vorn-dashboard-row"
        data-testid={testId}
        role={opens ? 'button' : undefined}
        aria-expanded={opens ? open : undefined}
        tabIndex={0}
        style={{ paddingLeft: 8 + depth * 20, borderBottom: `1px solid ${token.colorSplit}` }}
        onClick={() => opens && setOpen(!open)}
        onKeyDown={(e) =>
          opens && (e.key === 'Enter' || e.key === ' ') && e.target === e.currentTarget && setOpen(!open)
        }
        onDoubleClick={onDoubleClick}
      >
        <span className="vorn-dashboard-caret">{opens && (open ? <CaretDownOutlined /> : <CaretRightOutlined />)}</span>
        {icon}
        <Typography.Text ellipsis className="vorn-dashboard-row-label">
          {label}
        </Typography.Text>
        {after}
        <span className="vorn-dashboard-row-menu">{menu}</span>
      </Flex>
      {opens && open && children && <ul className="vorn-dashboard-rows">{children(open)}</ul>}
    </li>
  );
}

// A row that only says something (an empty address, a collection without requests).
export function NoteRow({ depth, text, testId }: { depth: number; text: string; testId?: string }) {
  const { token } = theme.useToken();
  return (
    <li
      className="vorn-dashboard-row vorn-dashboard-note"
      data-testid={testId}
      style={{ paddingLeft: 34 + depth * 20, borderBottom: `1px solid ${token.colorSplit}` }}
    >
      <Typography.Text type="secondary">{text}</Typography.Text>
    </li>
  );
}
