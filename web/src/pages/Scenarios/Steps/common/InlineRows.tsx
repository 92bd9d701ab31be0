// Rows of text fields edited in place: one field per column, a delete button per row and an add
// button under them.
import { DeleteOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Empty, Flex, Input, Tooltip, Typography } from 'antd';
import { useTranslation } from 'react-i18next';

export type InlineRow = Record<string, string>;

export interface InlineColumn {
  key: string;
  title: string;
}

export function InlineRows({
  columns,
  rows,
  onChange,
  readOnly,
}: {
  columns: InlineColumn[];
  rows: InlineRow[];
  onChange: (rows: InlineRow[]) => void;
  readOnly?: boolean;
}) {
  const { t } = useTranslation();
  const set = (index: number, key: string, value: string) =>
    onChange(rows.map((r, i) => (i === index ? { ...r, [key]: value } : r)));
  const empty = Object.fromEntries(columns.map((c) => [c.key, '']));
  return (
    <Flex vertical gap={8}>
      <Flex gap={8}>
        {columns.map((c) => (
          <Typography.Text strong key={c.key} style={{ flex: 1 }}>
            {c.title}
          </Typography.Text>
        ))}
        <span style={{ width: 32 }} />
      </Flex>
      {rows.length === 0 && (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('scenarioSteps.common.noRows')} />
      )}
      {rows.map((row, index) => (
        <Flex gap={8} key={index} data-testid="inline-row">
          {columns.map((c) => (
            <Input
              key={c.key}
              aria-label={`${c.title} ${index + 1}`}
              value={row[c.key] ?? ''}
              disabled={readOnly}
              onChange={(e) => set(index, c.key, e.target.value)}
              style={{ flex: 1 }}
            />
          ))}
          <Tooltip title={t('scenarioSteps.common.remove')}>
            <Button
              icon={<DeleteOutlined />}
              aria-label={`${t('scenarioSteps.common.remove')} ${index + 1}`}
              disabled={readOnly}
              onClick={() => onChange(rows.filter((_, i) => i !== index))}
            />
          </Tooltip>
        </Flex>
      ))}
      {!readOnly && (
        <Button type="dashed" icon={<PlusOutlined />} onClick={() => onChange([...rows, { ...empty }])}>
          {t('scenarioSteps.common.add')}
        </Button>
      )}
    </Flex>
  );
}
