// Form rules shared by the forms.
import i18n from '../../lib/i18n';

export const requiredRule = () => ({ required: true, message: i18n.t('validation:requiredField') });

// Empty, or JSON that parses to an object.
export function isJsonObjectOrEmpty(text: string | null | undefined): boolean {
  if (text === null || text === undefined || text.trim() === '') return true;
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  } catch {
    return false;
  }
}

export const jsonObjectRule = () => ({
  validator: (_: unknown, value: string) =>
    isJsonObjectOrEmpty(value) ? Promise.resolve() : Promise.reject(new Error(i18n.t('validation:json'))),
});
