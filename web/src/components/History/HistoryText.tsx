// The texts of a notification or an action row: title and message by sub-type, links to user
// profiles only where the profile feature is on.
import { Trans, useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import type { Action, Notification } from '../../lib/api/endpoints';
import { useFeature } from '../../lib/features';
import { paths } from '../../routes/paths';
import { notificationArgs, shareMessagesKey } from './historyTexts';

function ProfileLink({ children }: { children?: React.ReactNode }) {
  return <Link to={paths.profile()}>{children}</Link>;
}

export function NotificationTitle({ n }: { n: Notification }) {
  const { t } = useTranslation();
  return <>{t(`notificationSubTypes.${n.subType}.title`)}</>;
}

export function NotificationMessage({ n }: { n: Notification }) {
  const { t } = useTranslation();
  const profile = useFeature('userInfo.profile');
  const values = notificationArgs(n.subType, n.messageArgs, (comment) => t('history.commentLine', { comment }));
  return (
    <span className="vorn-notification-text" style={{ whiteSpace: 'pre-line' }}>
      <Trans
        i18nKey={`notificationSubTypes.${n.subType}.message`}
        values={values}
        shouldUnescape
        components={[
          profile ? <ProfileLink key="0" /> : <span key="0" />,
          values.link ? <a key="1" href={values.link} /> : <span key="1" />,
        ]}
      />
    </span>
  );
}

export function ActionTitle({ a }: { a: Action }) {
  const { t } = useTranslation();
  return <>{t(`actionSubTypes.${a.subType}.title`)}</>;
}

export function ActionComment({ a, admin }: { a: Action; admin: boolean }) {
  const { t } = useTranslation();
  const values: Record<string, string> = { ...(a.messageArgs ?? {}), login: a.login ?? '' };
  if (a.subType === 'SEND_FEEDBACK' && values.rating) values.rating = t(`rates.${values.rating}`);
  // Entries written before templates' names were recorded name the template by its id.
  if (values.templateName === undefined && values.id !== undefined) values.templateName = `#${values.id}`;
  const key = a.subType === 'SHARE_MESSAGES' ? shareMessagesKey(values.logins) : a.subType;
  return (
    <Trans
      i18nKey={`actionSubTypes.${key}.${admin ? 'commentAdmin' : 'message'}`}
      values={values}
      shouldUnescape
      components={[values.link ? <a key="0" href={values.link} /> : <span key="0" />]}
    />
  );
}
