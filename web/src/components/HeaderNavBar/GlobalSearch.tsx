import { SearchOutlined } from '@ant-design/icons';
import { Button, Empty, Input, List, Segmented, Skeleton, Tabs, Typography } from 'antd';
import { useMemo, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { useConfirm } from '../../contexts/confirm';
import type { Favorite, TemplateHeader } from '../../lib/api/endpoints';
import { useEndpointQuery } from '../../lib/api/queryClient';
import { useFeature } from '../../lib/features';
import {
  favoriteMessagesTarget,
  limitForMode,
  matchFavorites,
  matchTemplates,
  templateTarget,
  type SearchMode,
} from './globalSearch';
import { paths } from '../../routes/paths';

export function GlobalSearch() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const confirm = useConfirm();
  const profileEnabled = useFeature('userInfo.profile');
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [mode, setMode] = useState<SearchMode>('all');
  const [messageWord, setMessageWord] = useState('');
  const [templateTab, setTemplateTab] = useState<'all' | 'active' | 'inactive'>('all');

  const active = open && text.trim() !== '';
  const templates = useEndpointQuery('getAllTemplateHeaders', [], { enabled: active });
  const favorites = useEndpointQuery('getFavorites', [], { enabled: active });
  const brokers = useEndpointQuery('getBrokers', [], { enabled: active });
  const users = useEndpointQuery('getAllUsers', [text.trim()], { enabled: active && mode === 'users' });
  const loading = templates.isLoading || favorites.isLoading || brokers.isLoading;

  const found = useMemo(() => {
    const b = brokers.data ?? [];
    let tpl = matchTemplates(templates.data ?? [], b, text.trim());
    if (mode === 'templates' && templateTab !== 'all') {
      tpl = tpl.filter((x) => (x.queue?.isActive !== false) === (templateTab === 'active'));
    }
    return { templates: tpl, favorites: matchFavorites(favorites.data ?? [], b, text.trim()) };
  }, [templates.data, favorites.data, brokers.data, text, mode, templateTab]);

  const close = () => {
    setOpen(false);
    setText('');
    setMode('all');
    setMessageWord('');
  };

  if (!open) {
    return <Button type="text" icon={<SearchOutlined />} aria-label={t('search')} onClick={() => setOpen(true)} />;
  }

  const modes: SearchMode[] = profileEnabled
    ? ['all', 'users', 'templates', 'favorites']
    : ['all', 'templates', 'favorites'];
  const showTemplates = mode === 'all' || mode === 'templates';
  const showFavorites = mode === 'all' || mode === 'favorites';
  const foundUsers = mode === 'users' ? (users.data ?? []) : [];
  const nothing =
    (!showTemplates || found.templates.length === 0) &&
    (!showFavorites || found.favorites.length === 0) &&
    foundUsers.length === 0;

  const templateList = (items: TemplateHeader[]) => (
    <List
      size="small"
      dataSource={limitForMode(items, mode)}
      renderItem={(tpl) => (
        <List.Item
          className="vorn-search-item"
          onClick={() => {
            const target = templateTarget(tpl);
            if (target) {
              close();
              navigate(target);
            }
          }}
        >
          {tpl.name} <Typography.Text type="secondary">{tpl.queue?.brokerName}</Typography.Text>
        </List.Item>
      )}
    />
  );
  const favoriteList = (items: Favorite[]) => (
    <List
      size="small"
      dataSource={limitForMode(items, mode)}
      renderItem={(f) => (
        <List.Item
          className="vorn-search-item"
          actions={
            messageWord
              ? [
                  <Button
                    key="search"
                    size="small"
                    onClick={() =>
                      confirm(t('favoriteSearch.subtype.CONFIRM_MESSAGE', { searchMessage: messageWord }), () => {
                        const target = favoriteMessagesTarget(f, messageWord);
                        if (target) {
                          close();
                          navigate(target);
                        }
                      })
                    }
                  >
                    {t('favoriteSearch.subtype.SEARCH', { searchMessage: messageWord })}
                  </Button>,
                ]
              : []
          }
        >
          {f.resourceName} <Typography.Text type="secondary">{f.brokerName}</Typography.Text>
        </List.Item>
      )}
    />
  );

  return (
    <div className="vorn-global-search">
      <Input
        autoFocus
        allowClear
        placeholder={t('search')}
        value={text}
        prefix={<SearchOutlined />}
        onChange={(e) => {
          if (e.type === 'click') close();
          else setText(e.target.value);
        }}
        onKeyDown={(e) => e.key === 'Escape' && close()}
        style={{ width: 280 }}
      />
      {active && (
        <div className="vorn-search-panel" role="dialog">
          <Segmented<SearchMode>
            value={mode}
            onChange={setMode}
            options={modes.map((m) => ({ value: m, label: t(`common.${m}`) }))}
          />
          {loading && !templates.data && !favorites.data ? (
            <Skeleton active paragraph={{ rows: 3 }} />
          ) : nothing ? (
            <Empty
              image={Empty.PRESENTED_IMAGE_SIMPLE}
              description={
                <>
                  <div>{t('common.nothingFound')}</div>
                  <Trans
                    i18nKey="favoriteSearch.subtype.NOT_FOUND_MESSAGE"
                    values={{ searchName: text.trim() }}
                    components={{
                      1: (
                        <a
                          role="button"
                          tabIndex={0}
                          onClick={() => {
                            setMessageWord(text.trim());
                            setMode('favorites');
                          }}
                          onKeyDown={(e) => {
                            if (e.key === 'Enter' || e.key === ' ') {
                              setMessageWord(text.trim());
                              setMode('favorites');
                            }
                          }}
                        />
                      ),
                    }}
                  />
                </>
              }
            />
          ) : (
            <>
              {showTemplates && found.templates.length > 0 && (
                <>
                  <Typography.Title level={5}>{t('common.templates')}</Typography.Title>
                  {mode === 'templates' && (
                    <Tabs
                      size="small"
                      activeKey={templateTab}
                      onChange={(k) => setTemplateTab(k as typeof templateTab)}
                      items={[
                        { key: 'all', label: t('common.all') },
                        { key: 'active', label: t('common.active') },
                        { key: 'inactive', label: t('common.inactive') },
                      ]}
                    />
                  )}
                  {templateList(found.templates)}
                </>
              )}
              {foundUsers.length > 0 && (
                <List
                  size="small"
                  dataSource={foundUsers}
                  renderItem={(u) => (
                    <List.Item
                      className="vorn-search-item"
                      onClick={() => {
                        close();
                        navigate(paths.profile(u.id));
                      }}
                    >
                      {u.login}
                    </List.Item>
                  )}
                />
              )}
              {showFavorites && found.favorites.length > 0 && (
                <>
                  <Typography.Title level={5}>{t('common.favorites')}</Typography.Title>
                  {favoriteList(found.favorites)}
                </>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
