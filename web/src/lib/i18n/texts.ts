// The texts of each language, each its own chunk, and the language this browser showed last (kept
// locally beside the stored setting; the entry asks for its texts before anything else has run).
import { readLocal } from '../localValues';

export type InterfaceLanguage = 'ru' | 'en';

type Bundle = Record<string, Record<string, unknown>>;
export const TEXTS: Record<InterfaceLanguage, () => Promise<{ default: Bundle }>> = {
  ru: () => import('../../assets/locales/ru'),
  en: () => import('../../assets/locales/en'),
};

export const LAST_SHOWN_KEY = 'language';

// The language last shown here, else English.
export function lastShownLanguage(): InterfaceLanguage {
  return readLocal(LAST_SHOWN_KEY) === 'ru' ? 'ru' : 'en';
}
