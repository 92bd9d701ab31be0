// The ecosystem's side panel that sends one write: its footer texts by what it does, its confirm
// button off while the form is incomplete or the write is under way, and what the button sends.
// The interface speaks Russian here.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../../../../lib/i18n';
import { WritePanel } from './ecoShared';

const TEXTS = { create: ['Отмена', 'Создать'], apply: ['Назад', 'Применить'] } as const;

const cases: {
  name: string;
  does: 'create' | 'apply';
  complete: boolean;
  pending: boolean;
  value?: object;
  sent: boolean;
}[] = [
  { name: 'a complete create form', does: 'create', complete: true, pending: false, value: { a: 1 }, sent: true },
  { name: 'an incomplete form', does: 'create', complete: false, pending: false, value: { a: 1 }, sent: false },
  { name: 'a write under way', does: 'apply', complete: true, pending: true, value: { a: 1 }, sent: false },
  { name: 'a form that gives nothing', does: 'apply', complete: true, pending: false, sent: false },
];

describe.each(cases)('a write panel with $name', (c) => {
  it('shows its footer texts and sends only what a complete, idle form gives', () => {
    const mutate = vi.fn();
    render(
      <WritePanel
        open
        title="Панель"
        size={640}
        does={c.does}
        complete={c.complete}
        write={{ isPending: c.pending, mutate }}
        value={() => c.value}
        onClose={() => {}}
      >
        <p>form</p>
      </WritePanel>,
    );
    expect(screen.getByRole('button', { name: TEXTS[c.does][0] })).toBeTruthy();
    const ok = screen.getByRole('button', { name: TEXTS[c.does][1] });
    expect(ok.hasAttribute('disabled')).toBe(!c.complete || c.pending);
    fireEvent.click(ok);
    if (c.sent) expect(mutate).toHaveBeenCalledWith(c.value);
    else expect(mutate).not.toHaveBeenCalled();
  });
});
