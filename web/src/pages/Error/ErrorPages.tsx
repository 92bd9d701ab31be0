import { Button, Result, Typography } from 'antd';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation, useNavigate } from 'react-router';
import { paths } from '../../routes/paths';

export function ForbiddenPage({ onReset }: { onReset?: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  useEffect(() => {
    if (location.pathname !== paths.forbidden()) navigate(paths.forbidden(), { replace: true });
    // only on first show
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <Result
      status="403"
      title={t('serverResponseStatus.forbidden.title')}
      subTitle={t('serverResponseStatus.forbidden.subtitle')}
      extra={
        <Button
          type="primary"
          onClick={() => {
            onReset?.();
            navigate(paths.dashboard());
          }}
        >
          {t('goBackToDashboard')}
        </Button>
      }
    />
  );
}

export function AccessDeniedPage() {
  const { t } = useTranslation();
  return (
    <Result
      status="403"
      title={t('serverResponseStatus.accessDenied.title')}
      subTitle={t('serverResponseStatus.forbidden.subtitle')}
      extra={
        <Button onClick={() => window.location.assign('/')}>{t('serverResponseStatus.accessDenied.logout')}</Button>
      }
    />
  );
}

export function NotFoundPage() {
  const { t } = useTranslation();
  return (
    <Result
      status="404"
      title="404"
      subTitle={t('serverResponseStatus.notFound.title')}
      extra={<Link to={paths.dashboard()}>{t('goBackToDashboard')}</Link>}
    />
  );
}

export function ErrorPage({ error }: { error: Error }) {
  const { t } = useTranslation();
  return (
    <Result
      status="error"
      title={t('error')}
      subTitle={
        <Typography.Paragraph style={{ whiteSpace: 'pre-wrap', textAlign: 'left' }}>
          {t('errorPrefix')}
          {error.stack}
        </Typography.Paragraph>
      }
      extra={
        <Button type="primary" onClick={() => window.location.reload()}>
          {t('reloadPage')}
        </Button>
      }
    />
  );
}
