import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../../lib/i18n';
import { RestStep } from './RestStep';
import { choose, collectToasts, fakeBackend, Harness, mount, shownOptions } from './stepForms/fakeBackend';

vi.mock('../../../components/common/CodeEditor/CodeEditor', async () => ({
  CodeEditor: (await import('./stepForms/fakeBackend')).FakeCodeEditor,
  CodeViewer: (await import('./stepForms/fakeBackend')).FakeCodeEditor,
}));

const request = (id: number, internal: boolean) => ({
  id,
  name: internal ? 'get order (step)' : 'get order',
  type: 'REQUEST',
  method: 'GET',
  url: 'http://127.0.0.1:9/orders',
  internal,
  path: '/x',
  updated: '2026-01-01T00:00:00Z',
});
const routes = {
  'GET /core/rest/collections': () => [{ id: 3, name: 'shop api' }],
  'GET /core/rest/requests/3': () => [request(10, false), request(11, true)],
  'GET /core/rest/request/10': () => request(10, false),
  'GET /core/rest/request/11': () => request(11, true),
  'GET /core/parameters': () => [],
  'PUT /core/rest/requests': ({ body }: { body: unknown }) => body,
  'POST /core/rest/v1/requests/3': ({ body }: { body: unknown }) => ({ ...(body as object), id: 12 }),
};

const editRequest = () => screen.getByRole('button', { name: /Редактировать запрос/ }) as HTMLButtonElement;

describe('REST step', () => {
  const toasts = collectToasts();
  afterEach(() => vi.unstubAllGlobals());

  it('stores the collection, then a request of it with the internal ones marked', async () => {
    const sent = fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness
        Content={RestStep}
        onUpdate={onUpdate}
        initial={{ type: 'REST', collectionId: null, requestId: null }}
      />,
    );
    expect(screen.queryByLabelText('Выберите запрос')).toBeNull();
    expect(editRequest().disabled).toBe(true);
    await choose('Выберите коллекцию', 'shop api');
    expect(onUpdate).toHaveBeenLastCalledWith({ collectionId: 3, requestId: null });
    fireEvent.mouseDown(await screen.findByLabelText('Выберите запрос'));
    await waitFor(() => expect(shownOptions()).toEqual(['get order', 'get order (step)СЦН']));
    expect(sent.find((s) => s.path === '/core/rest/requests/3')?.query).toEqual({ showInternal: 'true' });
    await choose('Выберите запрос', 'get order (step)СЦН');
    expect(onUpdate).toHaveBeenLastCalledWith({ requestId: 11 });
    expect(editRequest().disabled).toBe(false);
  });

  it('saves the body mapping and the header rows added inline', async () => {
    fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness
        Content={RestStep}
        onUpdate={onUpdate}
        initial={{
          type: 'REST',
          collectionId: 3,
          requestId: 10,
          bindingRules: '{"id": "%{orderId}"}',
          headersBindingRules: [],
        }}
      />,
    );
    expect(screen.getByText('{"id": "%{orderId}"}')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Редактировать связи/ }));
    const reset = (await screen.findByRole('button', { name: 'Сбросить' })) as HTMLButtonElement;
    expect(reset.disabled).toBe(true);
    fireEvent.click(screen.getByText('Маппинг заголовков'));
    fireEvent.click(within(screen.getByTestId('rest-header-bindings')).getByRole('button', { name: /Добавить/ }));
    fireEvent.change(screen.getByLabelText('Ключ 1'), { target: { value: ' X-Order-Id ' } });
    fireEvent.change(screen.getByLabelText('Переменная сценария 1'), { target: { value: 'orderId' } });
    expect(reset.disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(onUpdate).toHaveBeenLastCalledWith({
      bindingRules: '{"id": "%{orderId}"}',
      headersBindingRules: [{ header: 'X-Order-Id', propertyName: 'orderId', enabled: true }],
    });
  });

  it('a shared request stays unchanged: the edit becomes an internal copy the step switches to', async () => {
    const sent = fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness Content={RestStep} onUpdate={onUpdate} initial={{ type: 'REST', collectionId: 3, requestId: 10 }} />,
    );
    await waitFor(() => expect(editRequest().disabled).toBe(false));
    fireEvent.click(editRequest());
    const url = await screen.findByLabelText('Введите URL-адрес');
    const save = () => screen.getAllByRole('button', { name: 'Сохранить' }).at(-1) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    fireEvent.change(url, { target: { value: 'http://127.0.0.1:9/orders/7' } });
    await waitFor(() => expect(save().disabled).toBe(false));
    fireEvent.click(save());
    await waitFor(() => expect(onUpdate).toHaveBeenLastCalledWith({ requestId: 12 }));
    const created = sent.find((s) => s.method === 'POST' && s.path === '/core/rest/v1/requests/3')!;
    expect(created.query).toEqual({ internal: 'true' });
    expect(created.body).toMatchObject({ name: 'get order', url: 'http://127.0.0.1:9/orders/7', internal: true });
    expect(created.body).not.toHaveProperty('id');
    expect(sent.some((s) => s.method === 'PUT')).toBe(false);
    expect(toasts.at(-1)).toMatchObject({ kind: 'success', text: 'Запрос успешно создан' });
  });

  it("the step's own request is updated in place", async () => {
    const sent = fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness Content={RestStep} onUpdate={onUpdate} initial={{ type: 'REST', collectionId: 3, requestId: 11 }} />,
    );
    await waitFor(() => expect(editRequest().disabled).toBe(false));
    fireEvent.click(editRequest());
    fireEvent.change(await screen.findByLabelText('Введите URL-адрес'), { target: { value: 'http://127.0.0.1:9/v2' } });
    const save = () => screen.getAllByRole('button', { name: 'Сохранить' }).at(-1) as HTMLButtonElement;
    await waitFor(() => expect(save().disabled).toBe(false));
    fireEvent.click(save());
    await waitFor(() => expect(toasts.at(-1)).toMatchObject({ kind: 'success', text: 'Запрос успешно обновлен' }));
    const put = sent.find((s) => s.method === 'PUT' && s.path === '/core/rest/requests')!;
    expect(put.body).toMatchObject({ id: 11, url: 'http://127.0.0.1:9/v2' });
    expect(sent.some((s) => s.method === 'POST')).toBe(false);
    expect(onUpdate).not.toHaveBeenCalled();
  });

  it("the editor's script tab says that request scripts are kept, not run", async () => {
    fakeBackend(routes);
    mount(<Harness Content={RestStep} onUpdate={vi.fn()} initial={{ type: 'REST', collectionId: 3, requestId: 11 }} />);
    await waitFor(() => expect(editRequest().disabled).toBe(false));
    fireEvent.click(editRequest());
    fireEvent.click(await screen.findByRole('tab', { name: 'Скрипт' }));
    expect((await screen.findByTestId('rest-scripts-kept')).textContent).toBe(
      'Скрипты запроса хранятся вместе с запросом и не выполняются: запрос отправляется без них, и ничего из того, что они проверяют, не проверяется.',
    );
    expect(screen.getByText('Включён (хранится с запросом, здесь не выполняется)')).toBeTruthy();
  });
});
