import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../../lib/i18n';
import type { StepNodeData } from '../Designer/stepContract';
import { ReadMessageStep } from './ReadMessageStep';
import { choose, fakeBackend, Harness, mount } from './stepForms/fakeBackend';

vi.mock('../../../components/common/CodeEditor/CodeEditor', async () => ({
  CodeEditor: (await import('./stepForms/fakeBackend')).FakeCodeEditor,
}));

const routes = {
  'GET /core/templates/queues': () => ({
    active: [
      { brokerName: 'kafka-a', brokerType: 'KAFKA', name: 'orders' },
      { brokerName: 'redis-a', brokerType: 'REDIS', name: 'workers', parent: 'events' },
    ],
    inactive: [{ brokerName: 'nats-off', brokerType: 'NATS', name: 'x' }],
  }),
  'GET /core/brokers': () => [
    { name: 'kafka-a', type: 'KAFKA' },
    { name: 'redis-a', type: 'REDIS' },
  ],
  'GET /core/topics/kafka-a': () => ({ topics: [{ name: 'orders' }, { name: 'payments' }], pageCount: 1 }),
  'GET /core/redis/streams/redis-a': () => ({ items: [{ name: 'events' }], pageCount: 1 }),
  'GET /core/redis/groups/redis-a/events': () => ({ items: [{ name: 'workers' }], pageCount: 1 }),
};

const editRegex = () => screen.getByRole('button', { name: /Редактировать правило поиска/ }) as HTMLButtonElement;
const editBindings = () => screen.getByRole('button', { name: /Редактировать связи/ }) as HTMLButtonElement;

// The content in a card whose every update is recorded.
function mountStep(initial: StepNodeData) {
  const onUpdate = vi.fn();
  mount(<Harness Content={ReadMessageStep} onUpdate={onUpdate} initial={initial} />);
  return onUpdate;
}

describe('read-message step', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('another broker clears the selection and its kind; a Redis step waits for its group', async () => {
    const sent = fakeBackend(routes);
    const onUpdate = mountStep({
      type: 'READ_MESSAGE',
      headerRegex: '.*',
      queueSelector: { brokerName: 'kafka-a', brokerType: 'KAFKA', topicName: 'orders' },
    });
    expect(await screen.findByLabelText('Выберите топик')).toBeTruthy();
    expect(editRegex().disabled).toBe(false);

    await choose('Выберите брокера', 'redis-a');
    expect(onUpdate).toHaveBeenLastCalledWith({ queueSelector: { brokerName: 'redis-a', brokerType: 'REDIS' } });
    expect(screen.queryByLabelText('Выберите топик')).toBeNull();
    expect([editRegex().disabled, editBindings().disabled]).toEqual([true, true]);
    expect((screen.getByLabelText('Выберите группу') as HTMLInputElement).disabled).toBe(true);

    await choose('Выберите поток', 'events');
    expect(editRegex().disabled).toBe(true);
    await choose('Выберите группу', 'workers');
    expect(onUpdate).toHaveBeenLastCalledWith({
      queueSelector: { brokerName: 'redis-a', brokerType: 'REDIS', streamName: 'events', groupName: 'workers' },
    });
    expect([editRegex().disabled, editBindings().disabled]).toEqual([false, false]);
    expect(sent.find((s) => s.path === '/core/redis/groups/redis-a/events')?.query).toEqual({
      page: '1',
      perPage: '10',
    });
  });

  it('writes the search rule and the bindings from their drawers', async () => {
    fakeBackend(routes);
    const onUpdate = mountStep({
      type: 'READ_MESSAGE',
      queueSelector: { brokerName: 'kafka-a', brokerType: 'KAFKA', topicName: 'orders' },
    });
    fireEvent.click(editRegex());
    fireEvent.change(await screen.findByLabelText('editor-plaintext'), { target: { value: '"orderId":"42"' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(onUpdate).toHaveBeenLastCalledWith({ headerRegex: '"orderId":"42"' });
    expect(await screen.findByText('"orderId":"42"')).toBeTruthy();

    fireEvent.click(editBindings());
    fireEvent.change(await screen.findByLabelText('editor-json'), { target: { value: '{"id": "%{orderId}"}' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Сохранить' }).at(-1)!);
    expect(onUpdate).toHaveBeenLastCalledWith({ bindingRules: '{"id": "%{orderId}"}' });
  });

  it('a broker that is no longer active is marked, its selects disabled and its editors read-only', async () => {
    fakeBackend(routes);
    const onUpdate = mountStep({
      type: 'READ_MESSAGE',
      headerRegex: 'a',
      queueSelector: { brokerName: 'nats-off', brokerType: 'NATS', streamName: 's' },
    });
    expect(await screen.findByRole('img', { name: 'Брокер выключен или недоступен' })).toBeTruthy();
    expect((screen.getByLabelText('Выберите брокера') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByLabelText('Выберите поток') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(editRegex());
    expect(((await screen.findByLabelText('editor-plaintext')) as HTMLTextAreaElement).readOnly).toBe(true);
    expect(screen.queryByRole('button', { name: 'Сохранить' })).toBeNull();
    expect(onUpdate).not.toHaveBeenCalled();
  });
});
