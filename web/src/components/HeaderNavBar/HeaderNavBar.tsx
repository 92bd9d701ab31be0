import {
  BgColorsOutlined,
  FolderOpenOutlined,
  GlobalOutlined,
  HistoryOutlined,
  MessageOutlined,
  NotificationOutlined,
  QuestionCircleOutlined,
  SlidersOutlined,
  UserOutlined,
} from '@ant-design/icons';
import { Avatar, Button, Dropdown, Space, Switch, Tooltip } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router';
import { createPortal } from 'react-dom';
import { useEffect, useState } from 'react';
import { toggledTheme, useSettings } from '../../contexts/settings';
import { useSeason } from '../../contexts/season';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import { nextLanguageCode } from '../../lib/i18n';
import { isDesktop, openLogsFolder } from '../../lib/shell/bridge';
import { paths, PORTAL_IDS } from '../../routes/paths';
import { LanguageFlag } from '../common/LanguageFlag';
import { GlobalSearch } from './GlobalSearch';
import { NotificationsPopover } from './NotificationsPopover';

export function fullName(profile: { name?: string; surname?: string; login?: string }): string {
  if (!profile.name || !profile.surname) return profile.login ?? '';
  const cap = (s: string) =>
    s
      .split(/\s+/)
      .filter(Boolean)
      .map((w) => w.charAt(0).toUpperCase() + w.slice(1).toLowerCase())
      .join(' ');
  return `${cap(profile.name)} ${cap(profile.surname)}`;
}

export interface HeaderActions {
  openGlobalParams?: () => void;
  openFeedback?: () => void;
}

function UserMenu({ openGlobalParams, openFeedback }: HeaderActions) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { theme, setTheme, lang, setLanguage } = useSettings();
  const profileEnabled = useFeature('userInfo.profile');
  const profile = useEndpointQuery('getProfile', [], { meta: { silent: true } });
  if (!profile.data) return null;
  const items = [
    { key: 'name', label: <strong>{fullName(profile.data)}</strong>, disabled: true },
    { type: 'divider' as const },
    ...(profileEnabled ? [{ key: 'profile', icon: <UserOutlined />, label: t('profile.goTo') }] : []),
    {
      key: 'theme',
      icon: <BgColorsOutlined />,
      label: (
        <Space>
          {t('theme')}
          <Switch
            size="small"
            checked={theme === 'DARK'}
            aria-label={theme === 'DARK' ? t('themeDark') : t('themeLight')}
          />
        </Space>
      ),
    },
    {
      key: 'language',
      icon: <GlobalOutlined />,
      label: (
        <span data-testid="language-switch">
          {t('language')}: <LanguageFlag code={lang === 'RU' ? 'RU' : 'EN'} />{' '}
          {t(lang === 'RU' ? 'languages.ru' : 'languages.en')}
        </span>
      ),
    },
    { key: 'notifications', icon: <NotificationOutlined />, label: t('notifications.label') },
    { key: 'actions', icon: <HistoryOutlined />, label: t('actions:recentActionsLabel') },
    { key: 'globalParams', icon: <SlidersOutlined />, label: t('globalParams.label') },
    { key: 'feedback', icon: <MessageOutlined />, label: t('feedback.label') },
    { key: 'logs', icon: <FolderOpenOutlined />, label: t('action.openLogsFolder'), disabled: !isDesktop() },
  ];
  const onClick = ({ key }: { key: string }) => {
    switch (key) {
      case 'profile':
        navigate(paths.profile());
        break;
      case 'theme':
        setTheme(toggledTheme(theme));
        break;
      case 'language':
        setLanguage(nextLanguageCode(lang === 'RU' ? 'RU' : 'EN'));
        break;
      case 'notifications':
        navigate(paths.notifications());
        break;
      case 'actions':
        navigate(paths.actions());
        break;
      case 'globalParams':
        openGlobalParams?.();
        break;
      case 'feedback':
        openFeedback?.();
        break;
      case 'logs':
        void openLogsFolder();
        break;
    }
  };
  return (
    <Dropdown menu={{ items, onClick }} trigger={['click']}>
      <Button type="text" data-testid="user-menu">
        <Space>
          <Avatar size="small" icon={<UserOutlined />} />
          {profile.data.login}
        </Space>
      </Button>
    </Dropdown>
  );
}

function SeasonSwitch() {
  const { t } = useTranslation();
  const season = useSeason();
  const [target, setTarget] = useState<HTMLElement | null>(null);
  useEffect(() => setTarget(document.getElementById(PORTAL_IDS.seasonSwitch)), []);
  if (!season.inSeason || !target) return null;
  return createPortal(
    <Tooltip title={t('seasonSwitch')}>
      <Switch size="small" checked={season.on} onChange={season.setOn} aria-label={t('seasonSwitch')} />
    </Tooltip>,
    target,
  );
}

export function HeaderNavBar(actions: HeaderActions) {
  const { t } = useTranslation();
  return (
    <nav aria-label="Page Header" className="vorn-header">
      <div id={PORTAL_IDS.pageHeaderTitle} className="vorn-header-title" />
      <div id={PORTAL_IDS.seasonLights} className="vorn-season-lights" />
      <Space className="vorn-header-right" size="small">
        <GlobalSearch />
        <span id={PORTAL_IDS.seasonSwitch} />
        <SeasonSwitch />
        <Link to={paths.faq()} aria-label={t('faq')}>
          <Button type="text" icon={<QuestionCircleOutlined />} />
        </Link>
        <NotificationsPopover />
        <UserMenu {...actions} />
      </Space>
    </nav>
  );
}
