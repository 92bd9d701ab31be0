// Profile checks: the telephone mask, e-mail addresses, the avatar file and the crop geometry.

export const PHONE_MASK = '0(000)000-00-00';

// Puts the digits of a typed text into the mask's digit places, stopping at the first place left
// empty; the text is as long as the mask only when every place is filled.
export function maskPhone(text: string): string {
  const digits = text.replace(/\D/g, '');
  let out = '';
  let i = 0;
  for (const ch of PHONE_MASK) {
    if (i >= digits.length) break;
    if (ch === '0') out += digits[i++];
    else out += ch;
  }
  return out;
}

export function phoneValid(text: string | undefined): boolean {
  return !text || text.length === PHONE_MASK.length;
}

export function emailValid(text: string | undefined): boolean {
  return !text || /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());
}

export const AVATAR_MAX_BYTES = 5 * 1024 * 1024;
export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];
export const AVATAR_EXTENSIONS = ['jpg', 'jpeg', 'png', 'gif', 'webp'];
export const AVATAR_ACCEPT = AVATAR_EXTENSIONS.map((e) => `.${e}`).join(',');

export type AvatarRejection =
  | { key: 'tooLarge'; lines: [string, Record<string, string | number>][] }
  | { key: 'badType'; lines: [string, Record<string, string | number>][] }
  | { key: 'badExtension'; lines: [string, Record<string, string | number>][] };

// Size first, then the MIME type, then the extension.
export function checkAvatarFile(file: { name: string; size: number; type: string }): AvatarRejection | null {
  const list = AVATAR_EXTENSIONS.join(', ');
  if (file.size > AVATAR_MAX_BYTES) {
    return {
      key: 'tooLarge',
      lines: [
        ['profilePage.tooLarge', { maxSize: 5 }],
        ['profilePage.currentSize', { currentSize: (file.size / (1024 * 1024)).toFixed(2) }],
      ],
    };
  }
  if (!AVATAR_TYPES.includes(file.type)) {
    return {
      key: 'badType',
      lines: [
        ['profilePage.badType', {}],
        ['profilePage.allowedFormats', { allowedFormats: list }],
      ],
    };
  }
  const ext = file.name.includes('.') ? file.name.split('.').pop()!.toLowerCase() : '';
  if (!AVATAR_EXTENSIONS.includes(ext)) {
    return {
      key: 'badExtension',
      lines: [
        ['profilePage.badExtension', {}],
        ['profilePage.allowedExtensions', { allowedExtensions: list }],
      ],
    };
  }
  return null;
}

export interface Crop {
  x: number;
  y: number;
  size: number;
}

export const CROP_MIN = 200;

// The starting crop: a centred square of 200 px (or the image's smaller side when smaller).
export function initialCrop(width: number, height: number): Crop {
  const size = Math.min(CROP_MIN, width, height);
  return { x: Math.round((width - size) / 2), y: Math.round((height - size) / 2), size };
}

// A crop moved or resized, kept inside the image and at least the minimum size.
export function clampCrop(c: Crop, width: number, height: number): Crop {
  const size = Math.max(Math.min(CROP_MIN, width, height), Math.min(c.size, width, height));
  return {
    size,
    x: Math.min(Math.max(0, c.x), width - size),
    y: Math.min(Math.max(0, c.y), height - size),
  };
}

export function initials(name: string | undefined, surname: string | undefined, login: string | undefined): string {
  const a = (name ?? '').trim().charAt(0);
  const b = (surname ?? '').trim().charAt(0);
  return (a + b || (login ?? '').slice(0, 2)).toUpperCase();
}

export const dash = (v: string | undefined | null) => (v && v.trim() !== '' ? v : '-');

// The chips of the share-templates dialog: one "all" chip when every listed template is chosen,
// else as many as fit ((width - 100) / 220) and the rest summed up.
export function shareChips<T>(chosen: T[], listedCount: number, width: number) {
  if (chosen.length > 0 && chosen.length === listedCount) return { all: true, shown: [] as T[], rest: [] as T[] };
  const fit = Math.max(0, Math.floor((width - 100) / 220));
  return { all: false, shown: chosen.slice(0, fit), rest: chosen.slice(fit) };
}

// "Другой" when the number ends in 1 but not in 11, "Других" otherwise.
export function restWordKey(n: number): 'other' | 'others' {
  return n % 10 === 1 && n % 100 !== 11 ? 'other' : 'others';
}
