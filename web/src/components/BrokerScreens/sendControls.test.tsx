// The send controls as the Kafka topics' send frame and the stream brokers' send form show them:
// each frame's own texts and delay button, one way of handing over the repeat count and the delay,
// one way of dragging the side panel's edge.
// The interface speaks Russian here.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import '../../lib/i18n';
import { KAFKA_SEND_KEYS } from '../../pages/Brokers/Kafka/Messages/SendFrame';
import { PanelEdge, ParamButtons, SubmitRow, type RepeatValue } from './SendControls';
import { STREAM_SEND_KEYS } from './SendPanel';

type RowProps = Omit<Parameters<typeof SubmitRow>[0], 'repeat' | 'disabled' | 'submitting' | 'onSubmit'> & {
  disabled?: boolean;
  submitting?: boolean;
  onSubmit?: () => void;
};

// The row as a frame holds it: the repeat kept in the frame's state.
function Row({ onRepeat, disabled = false, submitting = false, onSubmit = () => {}, ...rest }: RowProps) {
  const [repeat, setRepeat] = useState<RepeatValue>({ iteration: null, interval: '' });
  const keep = (r: RepeatValue) => {
    setRepeat(r);
    onRepeat(r);
  };
  return <SubmitRow {...rest} {...{ disabled, submitting, onSubmit }} repeat={repeat} onRepeat={keep} />;
}

const frames = [
  { name: 'Kafka send frame', keys: KAFKA_SEND_KEYS, look: 'text' as const, titled: true },
  { name: 'stream send form', keys: STREAM_SEND_KEYS, look: 'framed' as const, titled: false },
];

describe.each(frames)('the send controls of the $name', (f) => {
  it('names the submit button by its state and sends only when allowed', () => {
    const onSubmit = vi.fn();
    const { rerender } = render(<Row keys={f.keys} look={f.look} onSubmit={onSubmit} onRepeat={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Отправить сообщение' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    rerender(<Row keys={f.keys} look={f.look} disabled submitting onSubmit={onSubmit} onRepeat={() => {}} />);
    const busy = screen.getByRole('button', { name: 'Валидация' });
    expect(busy.hasAttribute('disabled')).toBe(true);
    fireEvent.click(busy);
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('hands over the repeat count and the delay written in the popover', async () => {
    const onRepeat = vi.fn();
    render(<Row keys={f.keys} look={f.look} onRepeat={onRepeat} />);
    const count = screen.getByLabelText('Количество повторений') as HTMLInputElement;
    expect(count.placeholder).toBe('Введите значение');
    fireEvent.change(count, { target: { value: '3' } });
    expect(onRepeat).toHaveBeenLastCalledWith({ iteration: 3, interval: '' });
    fireEvent.change(count, { target: { value: '' } });
    expect(onRepeat).toHaveBeenLastCalledWith({ iteration: null, interval: '' });

    const timeout = screen.getByRole('button', { name: 'Тайм-аут' });
    expect(timeout.getAttribute('title')).toBe(f.titled ? 'Тайм-аут' : null);
    fireEvent.click(timeout);
    const delay = await screen.findByLabelText('Задержка между отправками');
    fireEvent.change(delay, { target: { value: '2s' } });
    expect(onRepeat).toHaveBeenLastCalledWith({ iteration: null, interval: '2s' });
  });

  it('offers the parameter buttons, inserting a parameter at once', () => {
    const onInsert = vi.fn();
    // The drawers ask for the stored parameters only once opened.
    render(
      <QueryClientProvider client={new QueryClient()}>
        <ParamButtons keys={f.keys} list={[]} onInsert={onInsert} onSave={() => {}} />
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Вставить параметр в шаблон' }));
    expect(onInsert).toHaveBeenCalledTimes(1);
    for (const name of ['Параметры', 'Глобальные параметры']) expect(screen.getByRole('button', { name })).toBeTruthy();
  });
});

describe.each([
  { name: 'Kafka side panel', min: 320 },
  { name: 'stream side panel', min: 360 },
])('the edge of the $name', ({ min }) => {
  it('follows the pointer down to its least width until release', () => {
    const onWidth = vi.fn();
    const { container } = render(<PanelEdge min={min} onWidth={onWidth} />);
    fireEvent.pointerDown(container.querySelector('.vorn-side-panel-edge')!);
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: window.innerWidth - 500 }));
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: window.innerWidth - 100 }));
    window.dispatchEvent(new MouseEvent('pointerup'));
    window.dispatchEvent(new MouseEvent('pointermove', { clientX: 0 }));
    expect(onWidth.mock.calls).toEqual([[500], [min]]);
  });
});
