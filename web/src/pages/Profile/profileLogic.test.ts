import { describe, expect, it } from 'vitest';
import {
  checkAvatarFile,
  clampCrop,
  emailValid,
  initialCrop,
  maskPhone,
  phoneValid,
  restWordKey,
  shareChips,
} from './profileLogic';

describe('profile checks', () => {
  it('the phone fills the mask; only a full one is accepted', () => {
    expect(maskPhone('89121234567')).toBe('8(912)123-45-67');
    expect(maskPhone('8 (912) 12')).toBe('8(912)12');
    expect(maskPhone('891212345678999')).toBe('8(912)123-45-67');
    expect(phoneValid('8(912)123-45-67')).toBe(true);
    expect(phoneValid('8(912)12')).toBe(false);
    expect(phoneValid('')).toBe(true);
  });

  it('e-mail fields take addresses or nothing', () => {
    expect(emailValid('a@b.org')).toBe(true);
    expect(emailValid('')).toBe(true);
    expect(emailValid('a@b')).toBe(false);
  });

  it('the avatar file is tested by size, then type, then extension', () => {
    const big = checkAvatarFile({ name: 'a.png', size: 6 * 1024 * 1024, type: 'image/png' });
    expect(big?.key).toBe('tooLarge');
    expect(big?.lines.map(([, p]) => p)).toEqual([{ maxSize: 5 }, { currentSize: '6.00' }]);
    expect(checkAvatarFile({ name: 'a.bmp', size: 10, type: 'image/bmp' })?.key).toBe('badType');
    expect(checkAvatarFile({ name: 'a.bmp', size: 10, type: 'image/png' })?.key).toBe('badExtension');
    expect(checkAvatarFile({ name: 'a.JPG', size: 10, type: 'image/jpeg' })).toBeNull();
  });

  it('the crop starts as a centred 200 px square and stays inside the picture', () => {
    expect(initialCrop(400, 300)).toEqual({ x: 100, y: 50, size: 200 });
    expect(clampCrop({ x: 350, y: -20, size: 100 }, 400, 300)).toEqual({ x: 200, y: 0, size: 200 });
    expect(clampCrop({ x: 0, y: 0, size: 999 }, 400, 300)).toEqual({ x: 0, y: 0, size: 300 });
  });
});

describe('the chips of the share-templates dialog', () => {
  it('one chip for all, else as many as fit and the rest summed up', () => {
    expect(shareChips([1, 2], 2, 720)).toEqual({ all: true, shown: [], rest: [] });
    // (720 - 100) / 220 → 2 fit
    expect(shareChips([1, 2, 3, 4], 9, 720)).toEqual({ all: false, shown: [1, 2], rest: [3, 4] });
  });
  it.each([
    [1, 'other'],
    [21, 'other'],
    [11, 'others'],
    [111, 'others'],
    [2, 'others'],
  ])('%i → %s', (n, key) => expect(restWordKey(n)).toBe(key));
});
