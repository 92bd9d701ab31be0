import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../../lib/i18n';
import { SendSqlStep } from './SendSqlStep';
import { choose, collectToasts, fakeBackend, Harness, mount } from './stepForms/fakeBackend';

vi.mock('../../../components/common/CodeEditor/CodeEditor', async () => ({
  CodeEditor: (await import('./stepForms/fakeBackend')).FakeCodeEditor,
}));

const URL_PG = 'jdbc:postgresql://127.0.0.1:5432/shop';
const routes = {
  'GET /core/credentials/db': () => ({
    items: [
      { id: 1, name: 'shop', properties: { url: URL_PG } },
      { id: 2, name: 'audit', properties: { url: 'jdbc:mysql://h/a' } },
    ],
    pageCount: 1,
  }),
  'GET /core/credentials/db/1': () => ({ id: 1, name: 'shop', properties: { url: URL_PG } }),
  'POST /core/sql': ({ body }: { body: unknown }) =>
    String((body as { sql: string }).sql).includes('broken')
      ? { error: 'ERROR: syntax error at or near "broken"' }
      : {
          meta: [
            { columnName: 'id', columnType: 'int4' },
            { columnName: 'name', columnType: 'text' },
          ],
          rows: [{ id: 7, name: 'lamp' }],
          pageCount: 1,
          totalRows: 1,
        },
};

const stored = {
  type: 'SEND_SQL' as const,
  connectionCredentialsId: 1,
  sql: 'select id from items',
  bindingRules: [{ enabled: true, propertyName: 'ids', columnName: 'id', columnType: 'int4' }],
  resultProperty: 'rows',
};
const mappingRows = () => within(screen.getByTestId('sql-mapping')).queryAllByRole('checkbox').length;

describe('SQL step', () => {
  const toasts = collectToasts();
  afterEach(() => vi.unstubAllGlobals());

  it('stores the chosen connection; the query editor waits for one', async () => {
    fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness
        Content={SendSqlStep}
        onUpdate={onUpdate}
        initial={{ type: 'SEND_SQL', connectionCredentialsId: null, sql: '' }}
      />,
    );
    const edit = screen.getByRole('button', { name: /Редактировать запрос/ }) as HTMLButtonElement;
    expect(edit.disabled).toBe(true);
    await choose('Выберите соединение', 'shop');
    expect(onUpdate).toHaveBeenLastCalledWith({ connectionCredentialsId: 1 });
    await waitFor(() => expect(edit.disabled).toBe(false));
  });

  it('runs the text on the connection with the page of the address, fills the result and the mapping, and saves', async () => {
    const sent = fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness Content={SendSqlStep} onUpdate={onUpdate} initial={stored} />,
      '/ui/scenarios/list/5?page=2&perPage=50',
    );
    expect(await screen.findByText('shop')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Редактировать запрос/ }));
    fireEvent.change(await screen.findByLabelText('editor-sql'), { target: { value: ' select id, name from items ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Запуск скрипта' }));
    expect(await within(await screen.findByTestId('sql-result')).findByText('lamp')).toBeTruthy();
    const run = sent.find((s) => s.path === '/core/sql')!;
    expect([run.query, run.body]).toEqual([
      { page: '2', perPage: '50' },
      { sql: 'select id, name from items', credentialId: 1 },
    ]);
    expect(toasts.at(-1)).toMatchObject({ kind: 'success', text: 'Скрипт успешно запущен' });

    fireEvent.click(screen.getByText('Маппинг'));
    expect(mappingRows()).toBe(2);
    fireEvent.click(screen.getByLabelText('Включено name'));
    fireEvent.change(screen.getByLabelText('Наименование параметра name'), { target: { value: ' names ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    expect(onUpdate).toHaveBeenLastCalledWith({
      sql: 'select id, name from items',
      bindingRules: [
        { enabled: false, propertyName: '', columnName: 'id', columnType: 'int4' },
        { enabled: true, propertyName: 'names', columnName: 'name', columnType: 'text' },
      ],
      resultProperty: 'rows',
    });
  });

  it('a failing statement shows the backend text and keeps the mapping; editing the text empties it', async () => {
    fakeBackend(routes);
    const onUpdate = vi.fn();
    mount(
      <Harness Content={SendSqlStep} onUpdate={onUpdate} initial={{ ...stored, sql: 'select broken from items' }} />,
    );
    fireEvent.click(await screen.findByRole('button', { name: /Редактировать запрос/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Запуск скрипта' }));
    await waitFor(() =>
      expect(toasts.at(-1)).toMatchObject({
        kind: 'error',
        title: 'Ошибка',
        text: 'ERROR: syntax error at or near "broken"',
      }),
    );
    expect(screen.queryByTestId('sql-result')).toBeNull();
    fireEvent.click(screen.getByText('Маппинг'));
    expect(mappingRows()).toBe(1);
    expect(screen.queryByLabelText('Таблица маппинга пустая')).toBeNull();

    fireEvent.click(screen.getByText('Скрипт'));
    fireEvent.change(screen.getByLabelText('editor-sql'), { target: { value: 'select id from items where id > 1' } });
    fireEvent.click(screen.getByText('Маппинг'));
    expect(mappingRows()).toBe(0);
    expect(screen.getByLabelText('Таблица маппинга пустая')).toBeTruthy();
    const reset = screen.getByRole('button', { name: 'Сбросить' }) as HTMLButtonElement;
    expect(reset.disabled).toBe(false);
    fireEvent.click(reset);
    expect(mappingRows()).toBe(1);
    expect(onUpdate).not.toHaveBeenCalled();
  });
});
