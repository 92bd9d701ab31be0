// Explains placeholders: hovering one shows its kind, resolved value and type, and opens the
// parameters drawer on request.
import { Button, Card, Popover, Space, Tag, Typography } from 'antd';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { findPlaceholders, placeholderKind, resolvePlaceholder, type ParamEntry } from '../../lib/utils/placeholders';

export interface ParamTooltipSettings {
  localParams: ParamEntry[];
  openParamsDrawer: () => void;
  field?: 'url' | 'path' | 'other';
}

export function ParamTooltipCard({
  name,
  kind,
  settings,
  globalParams,
}: {
  name: string;
  kind: 'path' | 'query' | 'local';
  settings: ParamTooltipSettings;
  globalParams: ParamEntry[];
}) {
  const { t } = useTranslation();
  const resolved = resolvePlaceholder(name, settings.localParams, globalParams, t);
  return (
    <Card size="small" style={{ maxWidth: 320 }}>
      <Space direction="vertical" size={4}>
        <Typography.Text type="secondary">{t(`paramTooltip.${kind}`)}</Typography.Text>
        <Typography.Text code>{resolved.value}</Typography.Text>
        <Tag>{t(`templateParams.types.${resolved.type}`, { defaultValue: resolved.type })}</Tag>
        {resolved.globalReference && <Typography.Text type="warning">{t('paramTooltip.globalRef')}</Typography.Text>}
        <Button
          size="small"
          onClick={settings.openParamsDrawer}
          onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && settings.openParamsDrawer()}
        >
          {t('paramTooltip.open')}
        </Button>
      </Space>
    </Card>
  );
}

// A text whose placeholders carry the tooltip.
export function PlaceholderText({ text, settings }: { text: string; settings?: ParamTooltipSettings }) {
  const global = useEndpointQuery('getUserParameters', [], { enabled: !!settings, meta: { silent: true } });
  if (!settings) return <>{text}</>;
  const parts: ReactNode[] = [];
  let cursor = 0;
  for (const p of findPlaceholders(text)) {
    parts.push(text.slice(cursor, p.start));
    parts.push(
      <Popover
        key={p.start}
        placement="bottom"
        content={
          <ParamTooltipCard
            name={p.name}
            kind={placeholderKind(text, p.start, settings.field ?? 'other')}
            settings={settings}
            globalParams={(global.data ?? []) as ParamEntry[]}
          />
        }
      >
        <span className="vorn-param-decoration">{p.text}</span>
      </Popover>,
    );
    cursor = p.end;
  }
  parts.push(text.slice(cursor));
  return <>{parts}</>;
}
