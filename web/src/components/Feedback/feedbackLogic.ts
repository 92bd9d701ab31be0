// The feedback form: the rates in their order with their colours, and the names of pasted images.

export const RATES = ['VARY_POOR', 'POOR', 'FAIR', 'GOOD', 'EXCELLENT'] as const;
export type Rate = (typeof RATES)[number];
export const DEFAULT_RATE: Rate = 'FAIR';
export const MAX_ATTACHMENTS = 10;
export const COMMENT_MAX = 500;

export const RATE_COLORS: Record<Rate, string> = {
  VARY_POOR: '#e53935',
  POOR: '#fb8c00',
  FAIR: '#fdd835',
  GOOD: '#9ccc65',
  EXCELLENT: '#43a047',
};

export function pastedName(random: () => number = Math.random): string {
  return `image-${Math.floor(random() * 1e9)}.png`;
}

// The images of a paste, renamed, as long as fewer than the limit are attached.
export function pastedImages(
  items: { kind: string; type: string; getAsFile(): File | null }[],
  attached: number,
): File[] {
  const out: File[] = [];
  for (const item of items) {
    if (attached + out.length >= MAX_ATTACHMENTS) break;
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const f = item.getAsFile();
    if (f) out.push(new File([f], pastedName(), { type: 'image/png' }));
  }
  return out;
}

export function reviewForm(rate: Rate, comment: string, files: File[]): FormData {
  const form = new FormData();
  for (const f of files) form.append('attachments', f, f.name);
  form.append('rate', rate);
  form.append('comment', comment.trim());
  return form;
}
