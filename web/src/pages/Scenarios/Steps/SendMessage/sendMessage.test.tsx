import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CodeEditorProps } from '../../../../components/common/CodeEditor/CodeEditor';
import { toast } from '../../../../lib/toast';
import { fakeBackend, renderStep } from '../testing/stepHarness';
import { SendMessageContent } from './SendMessageContent';

// Monaco does not run in the test document: a text area stands in for the code editor.
vi.mock('../../../../components/common/CodeEditor/CodeEditor', () => ({
  CodeEditor: (props: CodeEditorProps) => (
    <textarea
      aria-label="code"
      value={props.value === undefined ? undefined : String(props.value)}
      defaultValue={props.value === undefined ? String(props.initialValue ?? '') : undefined}
      onChange={(e) => props.onChange?.(e.target.value)}
    />
  ),
}));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const QUEUES = {
  active: [
    { brokerName: 'rabbit', brokerType: 'RABBITMQ', name: 'orders', type: 'QUEUE', isActive: true },
    { brokerName: 'nats', brokerType: 'NATS', name: 'events', type: 'QUEUE', isActive: true },
  ],
  inactive: [{ brokerName: 'gone', brokerType: 'NATS', name: 'old', type: 'QUEUE', isActive: false }],
};

const natsTemplate = (name: string, brokerName = 'nats', queue = 'events') => ({
  name,
  queue: { brokerName, brokerType: 'NATS', name: queue, type: 'QUEUE' },
  template: { payload: '{"a": 1}', headers: { h: 'v' }, subject: 'events.new', type: 'NATS', paramsV1: [] },
});

function backend(extra: Record<string, (c: { body: unknown }) => unknown> = {}) {
  return fakeBackend({
    'GET /core/templates/queues': () => QUEUES,
    'GET /core/templates/rabbit/orders': () => [
      { id: 5, name: 'plain' },
      { id: 6, name: 'made by a step', internal: true },
    ],
    'GET /core/templates/nats/events': () => [{ id: 9, name: 'event' }],
    'GET /core/templates/9': () => natsTemplate('event'),
    'GET /core/templates/12': () => natsTemplate('old one', 'gone', 'old'),
    ...extra,
  });
}

const choose = async (label: string, option: string) => {
  fireEvent.mouseDown(screen.getByLabelText(label));
  const item = await waitFor(() => {
    const found = [
      ...document.querySelectorAll('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option'),
    ].find((e) => e.textContent === option);
    if (!found) throw new Error(`no option ${option}`);
    return found;
  });
  fireEvent.click(item);
};

describe('send step', () => {
  it('chooses broker, queue and template among the enabled brokers, and a new broker clears the template', async () => {
    const api = backend();
    const step = renderStep(SendMessageContent, { type: 'SEND_MESSAGE', templateHeaderId: null });
    expect(screen.queryByLabelText('Выберите очередь')).toBeNull();
    fireEvent.mouseDown(screen.getByLabelText('Выберите брокера'));
    await waitFor(() =>
      expect([...document.querySelectorAll('.ant-select-item-option')].map((e) => e.textContent)).toEqual([
        'nats',
        'rabbit',
      ]),
    );
    await choose('Выберите брокера', 'rabbit');
    expect(screen.queryByLabelText('Выберите шаблон')).toBeNull();
    await choose('Выберите очередь', 'orders');
    await choose('Выберите шаблон', 'made by a stepСЦН');
    expect(step.update).toHaveBeenLastCalledWith({ templateHeaderId: 6 });
    const list = api.of('GET', '/core/templates/rabbit/orders')[0].query;
    expect([list.get('brokerType'), list.get('showInternal'), list.get('queueParent')]).toEqual([
      'RABBITMQ',
      'true',
      null,
    ]);

    await choose('Выберите брокера', 'nats');
    expect(step.update).toHaveBeenLastCalledWith({ templateHeaderId: null });
    expect(screen.queryByLabelText('Выберите шаблон')).toBeNull();
  });

  it('fills its choices from a stored template, refuses a copy whose headers are not JSON, and copies a valid one', async () => {
    const api = backend({
      'POST /core/templates/nats/events': () => ({ id: 31, name: 'event', internal: true }),
    });
    const failure = vi.spyOn(toast, 'error');
    const step = renderStep(SendMessageContent, { type: 'SEND_MESSAGE', templateHeaderId: 9 });
    await waitFor(() => expect(screen.getByText('event')).toBeTruthy());
    expect(screen.getByText('events')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Редактировать шаблон/ }));
    const form = await screen.findByTestId('step-template-form');
    const headers = within(within(form).getByTestId('send-headers')).getByLabelText('code');
    expect((within(form).getByLabelText('Тема') as HTMLInputElement).value).toBe('events.new');
    const copy = () => screen.getByRole('button', { name: 'Скопировать как новый' }) as HTMLButtonElement;
    expect(copy().disabled).toBe(true);

    fireEvent.change(headers, { target: { value: '{"h": ' } });
    fireEvent.click(copy());
    expect(failure).toHaveBeenCalledWith('Validation Error', 'Wrong header format');
    expect(api.of('POST', '/core/templates/nats/events')).toEqual([]);

    fireEvent.change(headers, { target: { value: '{"h": "{{id}}"}' } });
    fireEvent.click(copy());
    await waitFor(() => expect(step.update).toHaveBeenLastCalledWith({ templateHeaderId: 31 }));
    const sent = api.of('POST', '/core/templates/nats/events')[0];
    expect([sent.query.get('internal'), sent.query.get('brokerType'), sent.query.get('templateName')]).toEqual([
      'true',
      'NATS',
      'event',
    ]);
    expect(sent.body).toEqual({
      payload: '{"a": 1}',
      headers: { h: '{{id}}' },
      subject: 'events.new',
      type: 'NATS',
      paramsV1: [{ key: 'id', value: { type: 'DEFAULT' } }],
    });
  });

  it('marks a step whose template belongs to a disabled broker and only shows its template', async () => {
    backend();
    renderStep(SendMessageContent, { type: 'SEND_MESSAGE', templateHeaderId: 12 });
    expect(await screen.findByRole('img', { name: 'Брокер выключен или недоступен' })).toBeTruthy();
    expect(screen.getByText('gone')).toBeTruthy();
    for (const label of ['Выберите брокера', 'Выберите очередь', 'Выберите шаблон'])
      expect(screen.getByLabelText(label).closest('.ant-select-disabled')).not.toBeNull();
    expect(screen.getByRole('button', { name: /Добавить шаблон/ }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: /Просмотреть шаблон/ }));
    expect(await screen.findByText('Просмотр шаблона old one')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Обновить' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Закрыть' })).toBeTruthy();
    expect(screen.getByTestId('step-template-form').querySelector('[inert]')).not.toBeNull();
  });
  it('adds a normal template for the chosen queue and asks for the list again', async () => {
    const api = backend({ 'POST /core/templates/rabbit/orders': () => ({ id: 40, name: 'new one' }) });
    renderStep(SendMessageContent, { type: 'SEND_MESSAGE', templateHeaderId: null });
    const add = () => screen.getByRole('button', { name: /Добавить шаблон/ }) as HTMLButtonElement;
    await choose('Выберите брокера', 'rabbit');
    expect(add().disabled).toBe(true);
    await choose('Выберите очередь', 'orders');
    await waitFor(() => expect(api.of('GET', '/core/templates/rabbit/orders').length).toBe(1));
    fireEvent.click(add());
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByPlaceholderText('Имя шаблона'), { target: { value: '  new one ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Подтвердить' }));
    await waitFor(() => expect(api.of('GET', '/core/templates/rabbit/orders').length).toBe(2));
    const sent = api.of('POST', '/core/templates/rabbit/orders')[0].query;
    expect([sent.get('templateName'), sent.get('brokerType'), sent.get('internal')]).toEqual([
      'new one',
      'RABBITMQ',
      null,
    ]);
  });
});
