// Small cells shared by the tables: sizes, booleans, status tags.
import { CheckOutlined, CloseOutlined } from '@ant-design/icons';
import { Tag, Tooltip } from 'antd';
import type { ReactNode } from 'react';
import { bytesWord, formatSize, groupThousands, tagColor } from '../../lib/utils/format';

export function SizeCell({ value, decimals = 2 }: { value: number | string | null | undefined; decimals?: number }) {
  const n = Number(value);
  return (
    <Tooltip title={Number.isFinite(n) && n >= 0 ? `${groupThousands(n)} ${bytesWord()}` : undefined}>
      <span>{formatSize(value, decimals)}</span>
    </Tooltip>
  );
}

export function BooleanCell({ value }: { value: boolean | null | undefined }) {
  return value ? (
    <CheckOutlined style={{ color: '#52c41a', fontSize: 18 }} aria-label="true" />
  ) : (
    <CloseOutlined style={{ color: '#ff4d4f', fontSize: 18 }} aria-label="false" />
  );
}

const TAG_PRESETS = {
  green: 'success',
  red: 'error',
  white: 'default',
  yellow: 'warning',
  blue: 'processing',
  grey: undefined,
} as const;

// The tag's colour follows the status text; `label` is shown in its place when given.
export function StatusTag({ text, label }: { text: string | null | undefined; label?: ReactNode }) {
  const color = tagColor(text);
  return (
    <Tag color={TAG_PRESETS[color]} style={color === 'white' ? { background: '#fff', color: '#000' } : undefined}>
      {label ?? text ?? '—'}
    </Tag>
  );
}

export function yesNoOptions(t: (k: string) => string) {
  return [
    { value: true, label: t('common.yes') },
    { value: false, label: t('common.no') },
  ];
}
