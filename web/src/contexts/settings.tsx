// Application-wide settings that follow the user: theme, language, lock flag, search and table
// settings. Each is read from the backend and written back with one settings update whose body
// is the settings record holding only the changed member.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { endpoints, type SearchSettings, type TableSettingsEntry, type UserSettings } from '../lib/api/endpoints';
import { queryKey, useApiMutation, useEndpointQuery } from '../lib/api/queryClient';
import { languageFromSetting, loadLanguage, showLanguage, type InterfaceLanguage } from '../lib/i18n';
import { LAST_SHOWN_KEY, lastShownLanguage } from '../lib/i18n/texts';
import { readLocal, writeLocal } from '../lib/localValues';

export type Theme = 'LIGHT' | 'DARK';

// "DARK" selects dark; "LIGHT", "SYSTEM" or nothing selects light.
export function themeFromSetting(theme: string | null | undefined): Theme {
  return theme === 'DARK' ? 'DARK' : 'LIGHT';
}

export function toggledTheme(theme: Theme): Theme {
  return theme === 'DARK' ? 'LIGHT' : 'DARK';
}

export const DEFAULT_SEARCH_SETTINGS: SearchSettings = {
  onlyFavorites: false,
  searchDepth: 5000,
  kafkaSearchSettings: { seekDirection: 'FORWARD', seekType: 'OFFSET', showInternal: false },
  artemisSearchSettings: {
    hasConsumers: false,
    onlyDurable: false,
    onlyEnabled: false,
    onlyManagements: false,
    onlyNotEmpty: false,
    seekDirectionSecond: 'NEWEST_FIRST',
  },
  rabbitSearchSettings: { onlyDurable: false, onlyNotEmpty: false, seekDirectionSecond: 'NEWEST_FIRST' },
  natsSearchSettings: { seekDirectionSecond: 'NEWEST_FIRST' },
  redisSearchSettings: { seekDirectionSecond: 'NEWEST_FIRST' },
};

const SETTING_QUERY: Record<keyof UserSettings, string> = {
  theme: 'getTheme',
  lang: 'getLang',
  lock: 'getLockStatus',
  searchSettings: 'getSearchSettings',
  tableSettings: 'getTableSettings',
  brokersOrder: 'getBrokersOrder',
};

interface SettingsValue {
  theme: Theme;
  setTheme(theme: Theme): void;
  lang: string | undefined; // the stored code ("RU", "EN", "SYSTEM")
  setLanguage(code: string): void;
  lock: boolean;
  searchSettings: SearchSettings;
  tableSettings: TableSettingsEntry[];
  updateSettings(settings: UserSettings): Promise<unknown>;
}

const SettingsContext = createContext<SettingsValue | null>(null);

// The settings the frame's first render shows in: asked for at start (routes/preload.ts) under the
// keys the provider reads, so that the frame does not render again in another theme or language.
export const languageRead = { queryKey: queryKey('getLang'), queryFn: () => endpoints.getLang() };
export const frameSettingsReads = [
  { queryKey: queryKey('getTheme'), queryFn: () => endpoints.getTheme() },
  languageRead,
];

// The language the first render shows: the stored one once read, else English.
export function firstLanguage(client: QueryClient): InterfaceLanguage {
  return languageFromSetting(client.getQueryData<{ lang?: string }>(queryKey('getLang'))?.lang);
}

// The texts of the first render's language. Those of the language last shown here are asked for at
// once, beside the stored language's read, as the stored one is most likely the same; when the read
// names another, its texts are loaded and waited for instead.
export function loadFirstLanguage(client: QueryClient): Promise<unknown> {
  void loadLanguage(lastShownLanguage()).catch(() => undefined);
  return client
    .fetchQuery({ ...languageRead, meta: { silent: true } })
    .catch(() => undefined)
    .then(() => loadLanguage(firstLanguage(client)));
}

export function SettingsProvider({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const [theme, setThemeState] = useState<Theme>(() =>
    themeFromSetting(client.getQueryData<{ theme?: string }>(queryKey('getTheme'))?.theme ?? readLocal('theme')),
  );
  const themeQuery = useEndpointQuery('getTheme', [], { meta: { silent: true } });
  const langQuery = useEndpointQuery('getLang', [], { meta: { silent: true } });
  const lockQuery = useEndpointQuery('getLockStatus', [], { meta: { silent: true } });
  const searchQuery = useEndpointQuery('getSearchSettings', [], { meta: { silent: true } });
  const tableQuery = useEndpointQuery('getTableSettings', [], { meta: { silent: true } });

  const mutation = useApiMutation(
    (settings: UserSettings) => endpoints.updateSettings(settings),
    (settings) => {
      const keys = Object.keys(settings) as (keyof UserSettings)[];
      return keys.length === 1 ? [SETTING_QUERY[keys[0]]] : Object.values(SETTING_QUERY);
    },
  );

  // The stored theme wins over the local one once it arrives.
  useEffect(() => {
    if (themeQuery.data === undefined) return;
    const next = themeFromSetting(themeQuery.data?.theme);
    setThemeState(next);
    writeLocal('theme', next);
  }, [themeQuery.data]);

  // Until the stored language arrives the frame shows English; then "RU" selects Russian.
  const storedLang = langQuery.data?.lang;
  const langRead = langQuery.data !== undefined;
  useEffect(() => {
    const lang = languageFromSetting(storedLang);
    void showLanguage(lang);
    if (langRead) writeLocal(LAST_SHOWN_KEY, lang);
  }, [storedLang, langRead]);

  const setTheme = useCallback(
    (next: Theme) => {
      setThemeState(next);
      writeLocal('theme', next);
      mutation.mutate({ theme: next });
    },
    [mutation],
  );

  const setLanguage = useCallback(
    (code: string) => {
      const lang = languageFromSetting(code);
      void showLanguage(lang);
      writeLocal(LAST_SHOWN_KEY, lang);
      client.setQueryData(['getLang'], { lang: code });
      mutation.mutate({ lang: code });
    },
    [client, mutation],
  );

  const value = useMemo<SettingsValue>(
    () => ({
      theme,
      setTheme,
      lang: storedLang,
      setLanguage,
      lock: lockQuery.data?.response === true,
      searchSettings: { ...DEFAULT_SEARCH_SETTINGS, ...(searchQuery.data ?? {}) },
      tableSettings: Array.isArray(tableQuery.data) ? tableQuery.data : [],
      updateSettings: (s) => mutation.mutateAsync(s),
    }),
    [theme, setTheme, storedLang, setLanguage, lockQuery.data, searchQuery.data, tableQuery.data, mutation],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('SettingsProvider is missing');
  return value;
}
