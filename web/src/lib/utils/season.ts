// The seasonal decoration runs from 15 December to 15 January inclusive, by the local date.
export function isSeason(date: Date = new Date()): boolean {
  const month = date.getMonth() + 1;
  const day = date.getDate();
  return (month === 12 && day >= 15) || (month === 1 && day <= 15);
}

export const SEASON_STORAGE_KEY = 'isActiveNYTheme';

// In season the decoration is on unless the user switched it off; the stored value is written
// "true" the first time.
export function seasonDecorationOn(storage: Pick<Storage, 'getItem' | 'setItem'>, date = new Date()): boolean {
  if (!isSeason(date)) return false;
  const stored = storage.getItem(SEASON_STORAGE_KEY);
  if (stored === null) {
    storage.setItem(SEASON_STORAGE_KEY, 'true');
    return true;
  }
  return stored === 'true';
}
