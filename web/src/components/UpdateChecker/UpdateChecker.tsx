import { Button, Card, Progress, Spin, Typography } from 'antd';
import dayjs from 'dayjs';
import 'dayjs/locale/ru';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { bridgeUpdater, UpdateController, type UpdateInfo, type UpdateNotice, type Updater } from './updateController';

const MARKS = { success: '✓', error: '!', info: 'i' } as const;

function UpdateCard({ update, onDownload }: { update: UpdateInfo; onDownload(): void }) {
  const { t, i18n } = useTranslation();
  const [expanded, setExpanded] = useState(false);
  const [busy, setBusy] = useState(false);
  const date =
    update.date && dayjs(update.date).isValid() ? dayjs(update.date).locale(i18n.language).format('D MMMM YYYY') : '';
  return (
    <Card size="small" className="vorn-update-card" style={{ width: 340 }}>
      <Typography.Text strong>v{update.version}</Typography.Text>{' '}
      <Typography.Text>{t('update.available')}</Typography.Text>{' '}
      <Button type="link" size="small" className={expanded ? '' : 'vorn-blink'} onClick={() => setExpanded(!expanded)}>
        {expanded ? t('update.collapse') : t('update.expand')}
      </Button>
      {expanded && (
        <>
          <div>
            {t('update.releaseDate')}: {date}
          </div>
          <div>
            {t('update.releaseNotes')}: {update.body?.trim() || t('update.defaultDescription')}
          </div>
          <Button
            block
            type="primary"
            loading={busy}
            onClick={() => {
              if (busy) return;
              setBusy(true);
              onDownload();
            }}
          >
            {busy ? t('update.downloading') : t('update.download')}
          </Button>
        </>
      )}
    </Card>
  );
}

// The update checker: checks automatically (first after 5 s, then every interval) and shows its
// notifications at the top centre. Without an updater in the shell it renders nothing.
export function UpdateChecker({
  auto = false,
  intervalMinutes = 60,
  showUpToDate = false,
  updater: given,
}: {
  auto?: boolean;
  intervalMinutes?: number;
  showUpToDate?: boolean;
  updater?: Updater | null;
}) {
  const { t } = useTranslation();
  const updater = useMemo(() => (given === undefined ? bridgeUpdater() : given), [given]);
  const [notices, setNotices] = useState<Record<string, UpdateNotice>>({});
  const timers = useRef<Record<string, ReturnType<typeof setTimeout>>>({});
  const tRef = useRef(t);
  tRef.current = t;

  const controller = useMemo(() => {
    if (!updater) return null;
    const close = (key: string) => {
      clearTimeout(timers.current[key]);
      setNotices((n) => {
        const next = { ...n };
        delete next[key];
        return next;
      });
    };
    return new UpdateController(
      updater,
      {
        show(key, notice) {
          clearTimeout(timers.current[key]);
          setNotices((n) => ({ ...n, [key]: notice }));
          if (notice.duration > 0) timers.current[key] = setTimeout(() => close(key), notice.duration);
        },
        close,
      },
      (k) => tRef.current(k),
      { auto, intervalMinutes, showUpToDate },
    );
  }, [updater, auto, intervalMinutes, showUpToDate]);

  useEffect(() => {
    controller?.start();
    return () => controller?.stop();
  }, [controller]);

  if (!controller) return null;
  return (
    <div className="vorn-update-area">
      {Object.entries(notices).map(([key, n]) => (
        <div key={key} className="vorn-update-notice">
          {n.kind === 'card' ? (
            <UpdateCard update={n.update} onDownload={() => void controller.dismissCardAndDownload()} />
          ) : n.kind === 'progress' ? (
            <Card size="small" style={{ width: 300 }}>
              <div>{n.text}</div>
              <Progress percent={n.percent} size="small" />
            </Card>
          ) : (
            <Card size="small">
              {n.variant === 'loading' ? <Spin size="small" /> : <strong>{MARKS[n.variant]}</strong>} {n.text}
            </Card>
          )}
        </div>
      ))}
    </div>
  );
}
