import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import en from '../../assets/locales/en';
import ru from '../../assets/locales/ru';

export type InterfaceLanguage = 'ru' | 'en';

export const LANGUAGES = [
  { code: 'RU', label: 'languages.ru', flag: '🇷🇺' },
  { code: 'EN', label: 'languages.en', flag: '🇬🇧' },
] as const;

// The stored setting "RU" selects Russian; any other value ("EN", "SYSTEM") or none selects English.
export function languageFromSetting(lang: string | null | undefined): InterfaceLanguage {
  return lang === 'RU' ? 'ru' : 'en';
}

// The user menu's toggle cycles through the list in order.
export function nextLanguageCode(current: string | null | undefined): string {
  const index = LANGUAGES.findIndex((l) => l.code === current);
  return LANGUAGES[(index + 1) % LANGUAGES.length].code;
}

void i18n.use(initReactI18next).init({
  resources: { ru, en },
  lng: 'ru',
  fallbackLng: 'ru',
  ns: ['translation', 'actions', 'validation'],
  defaultNS: 'translation',
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

export default i18n;
