// The answer of the last send, or a stored answer: status, duration, size, the body in a chosen
// format, the headers and the script report.
import { SaveOutlined } from '@ant-design/icons';
import { Button, Empty, Flex, Select, Table, Tabs, Tooltip, Typography, theme } from 'antd';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { CodeViewer } from '../../components/common/CodeEditor/CodeEditor';
import { formatSize } from '../../lib/utils/format';
import type { Answer } from './restApi';
import {
  convertBody,
  decodeBody,
  detectContentType,
  formatOf,
  prettyBody,
  scriptReportText,
  statusColor,
  type BodyFormat,
} from './restLogic';

// A read-only table of key and value pairs.
export function PairTable({ rows, testId }: { rows: { key: string; value: string }[]; testId?: string }) {
  const { t } = useTranslation();
  return (
    <Table
      data-testid={testId}
      size="small"
      pagination={false}
      rowKey={(_, i) => String(i)}
      dataSource={rows}
      columns={[
        { title: t('restArea.editor.key'), dataIndex: 'key', width: 250 },
        { title: t('restArea.editor.value'), dataIndex: 'value' },
      ]}
    />
  );
}

export function StatusBar({ answer, onSave }: { answer: Answer; onSave?: () => void }) {
  const { t } = useTranslation();
  const { token } = theme.useToken();
  const colors: Record<string, string> = {
    green: token.colorSuccess,
    primary: token.colorPrimary,
    orange: '#fa8c16',
    red: token.colorError,
    grey: token.colorTextSecondary,
  };
  return (
    <Flex gap={16} align="center" className="vorn-rest-status" wrap>
      <span>
        {t('restArea.response.status')}:{' '}
        <span data-testid="rest-status" style={{ color: colors[statusColor(answer.status)], fontWeight: 600 }}>
          {answer.status ?? ''}
        </span>
      </span>
      <span>
        {t('restArea.response.duration')}:{' '}
        <span data-testid="rest-duration">{`${answer.duration ?? 0}${t('restArea.response.ms')}`}</span>
      </span>
      <span>
        {t('restArea.response.size')}: <span data-testid="rest-size">{formatSize(answer.size ?? 0)}</span>
      </span>
      {onSave && (
        <Tooltip title={t('restArea.response.save')}>
          <Button size="small" aria-label={t('restArea.response.save')} icon={<SaveOutlined />} onClick={onSave} />
        </Tooltip>
      )}
    </Flex>
  );
}

// The height from the top of `inner` to the bottom of `pane` less its bottom padding, followed as
// the pane is resized; undefined until both are laid out.
function useFreeHeight(pane: RefObject<HTMLElement | null>, inner: RefObject<HTMLElement | null>, shown: boolean) {
  const [height, setHeight] = useState<number>();
  useLayoutEffect(() => {
    const p = pane.current;
    if (!p || !shown) return;
    const measure = () => {
      const i = inner.current;
      if (!i) return;
      const bottom = p.getBoundingClientRect().bottom - parseFloat(getComputedStyle(p).paddingBottom);
      setHeight(Math.floor(bottom - i.getBoundingClientRect().top));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(p);
    return () => observer.disconnect();
  }, [pane, inner, shown]);
  return height;
}

// The body viewer's least height, and the room below its last line for the scroll bar.
const BODY_MIN = 120;
const BODY_SCROLLBAR = 10;

export function ResponsePanel({ answer, onSave }: { answer?: Answer; onSave?: () => void }) {
  const { t } = useTranslation();
  const raw = answer?.body ?? '';
  const type = useMemo(() => {
    const decoded = decodeBody(raw, undefined);
    return detectContentType(answer?.headers, decoded);
  }, [raw, answer?.headers]);
  const detected = formatOf(type.type);
  const [format, setFormat] = useState<BodyFormat>(detected);
  useEffect(() => setFormat(detected), [detected]);
  const shown = useMemo(() => {
    const pretty = prettyBody(raw, type);
    return convertBody(pretty, detected, format);
  }, [raw, type, detected, format]);
  const pane = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const free = useFreeHeight(pane, bodyBox, !!answer && shown.text !== '');
  if (!answer) return <Empty className="vorn-rest-noanswer" description={t('restArea.response.noData')} />;
  const markup =
    format === 'TEXT' || format === 'XML' || (format === detected && /^text\/(html|plain)$/.test(type.type));
  const scriptsOn = !!answer.scripts?.pre?.enabled || !!answer.scripts?.post?.enabled;
  const headerRows = Object.entries(answer.headers ?? {}).map(([key, value]) => ({ key, value }));
  const items = [
    {
      key: 'body',
      label: t('restArea.response.body'),
      children:
        shown.text === '' ? (
          <Empty description={t('restArea.response.noData')} />
        ) : (
          <div data-testid="rest-answer-body" ref={bodyBox}>
            <CodeViewer
              value={shown.text}
              language={markup ? 'html' : 'json'}
              height={Math.max(BODY_MIN, (free ?? 260 + BODY_SCROLLBAR) - BODY_SCROLLBAR)}
              fixedHeight
            />
          </div>
        ),
    },
    {
      key: 'headers',
      label: t('restArea.response.headers'),
      children: <PairTable rows={headerRows} />,
    },
    ...(scriptsOn
      ? [
          {
            key: 'logs',
            label: t('restArea.response.logs'),
            children: (
              <Tabs
                size="small"
                items={[
                  {
                    key: 'pre',
                    label: t('restArea.editor.preScript'),
                    children: <pre className="vorn-rest-log">{scriptReportText(answer.scripts?.pre, t)}</pre>,
                  },
                  {
                    key: 'post',
                    label: t('restArea.editor.postScript'),
                    children: <pre className="vorn-rest-log">{scriptReportText(answer.scripts?.post, t)}</pre>,
                  },
                ]}
              />
            ),
          },
        ]
      : []),
  ];
  return (
    <div className="vorn-rest-response" data-testid="rest-response" ref={pane}>
      <Tabs
        size="small"
        items={items}
        tabBarExtraContent={
          <Flex gap={12} align="center">
            <StatusBar answer={answer} onSave={onSave} />
            {raw !== '' && (
              <Select
                size="small"
                aria-label={t('restArea.response.format')}
                style={{ width: 100 }}
                value={format}
                onChange={setFormat}
                options={(['JSON', 'XML', 'TEXT'] as const).map((f) => ({ value: f, label: f }))}
              />
            )}
          </Flex>
        }
      />
      {shown.error && (
        <Typography.Text type="danger" data-testid="rest-conversion-error">
          {t('restArea.response.conversionError', { format })}
        </Typography.Text>
      )}
    </div>
  );
}
