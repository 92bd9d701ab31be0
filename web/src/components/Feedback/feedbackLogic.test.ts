import { describe, expect, it } from 'vitest';
import { MAX_ATTACHMENTS, pastedImages, pastedName, reviewForm } from './feedbackLogic';

const item = (type: string, kind = 'file') => ({ kind, type, getAsFile: () => new File(['x'], 'clip', { type }) });

describe('feedback', () => {
  it('a pasted screenshot becomes image-<number>.png; text and other files are left out', () => {
    expect(pastedName(() => 0.5)).toBe('image-500000000.png');
    const files = pastedImages([item('image/png'), item('text/plain', 'string'), item('application/pdf')], 0);
    expect(files.map((f) => /^image-\d+\.png$/.test(f.name))).toEqual([true]);
  });

  it('pasting adds nothing once ten files are attached, and fills up to ten', () => {
    expect(pastedImages([item('image/png')], MAX_ATTACHMENTS)).toEqual([]);
    expect(pastedImages([item('image/png'), item('image/jpeg')], MAX_ATTACHMENTS - 1)).toHaveLength(1);
  });

  it('the review is one part per attachment, the rate and the trimmed comment', () => {
    const form = reviewForm('GOOD', '  fine ', [new File(['a'], 'a.png'), new File(['b'], 'b.mp4')]);
    expect(form.getAll('attachments').map((f) => (f as File).name)).toEqual(['a.png', 'b.mp4']);
    expect([form.get('rate'), form.get('comment')]).toEqual(['GOOD', 'fine']);
  });
});
