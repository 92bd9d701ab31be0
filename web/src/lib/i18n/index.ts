import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { TEXTS, type InterfaceLanguage } from './texts';

export type { InterfaceLanguage } from './texts';

export const LANGUAGES = [
  { code: 'RU', label: 'languages.ru' },
  { code: 'EN', label: 'languages.en' },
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

// The texts of a language are loaded when it is first shown: a start loads only the one it shows.
const loading = new Map<InterfaceLanguage, Promise<void>>();

export function loadLanguage(lang: InterfaceLanguage): Promise<void> {
  if (i18n.hasResourceBundle(lang, 'translation')) return Promise.resolve();
  let load = loading.get(lang);
  if (!load) {
    load = TEXTS[lang]().then(({ default: bundle }) => {
      for (const [ns, texts] of Object.entries(bundle)) i18n.addResourceBundle(lang, ns, texts, true, true);
    });
    load.catch(() => loading.delete(lang));
    loading.set(lang, load);
  }
  return load;
}

// Shows a language once its texts are there.
export async function showLanguage(lang: InterfaceLanguage): Promise<void> {
  await loadLanguage(lang);
  if (i18n.language !== lang) await i18n.changeLanguage(lang);
}

// Every key exists in both languages (assets/locales/keys.test.ts), so none falls back to the other.
void i18n.use(initReactI18next).init({
  resources: {},
  partialBundledLanguages: true,
  fallbackLng: false,
  ns: ['translation', 'actions', 'validation'],
  defaultNS: 'translation',
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
});

export default i18n;
