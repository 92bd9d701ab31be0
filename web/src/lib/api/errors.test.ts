import { describe, expect, it } from 'vitest';
import '../i18n';
import i18n from '../i18n';
import { describeError, failureRecord } from './errors';
import { ResponseError } from './runtime';

function responseError(status: number, statusText: string, body: unknown, url = 'http://localhost:21820/core/x') {
  const response = new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText });
  Object.defineProperty(response, 'url', { value: url });
  return new ResponseError(response);
}

describe('error reporting', () => {
  it.each([
    {
      name: 'message and status',
      error: responseError(404, 'Not Found', { message: 'topic not found' }),
      expected: { key: 'http://localhost:21820/core/x', title: '404 Не найдено', text: 'topic not found' },
    },
    {
      name: 'errorCode as title and the path on a new line',
      error: responseError(409, 'Conflict', {
        errorCode: 'CLUSTER_ALREADY_EXIST',
        message: 'exists',
        path: '/core/brokers',
      }),
      expected: { title: 'CLUSTER_ALREADY_EXIST', text: 'exists\n/core/brokers' },
    },
    {
      name: 'only an "error" member is the text, with no path line',
      error: responseError(400, 'Bad Request', { error: 'invalid id' }),
      expected: { title: '400 Неверный запрос', text: 'invalid id' },
    },
    {
      name: 'a duplicate name keeps the generic title and says what the backend said',
      error: responseError(409, 'Conflict', {
        code: 'CLUSTER_ALREADY_EXIST',
        error: 'broker with this name already exists',
      }),
      expected: { title: '409 Конфликт', text: 'broker with this name already exists' },
    },
    {
      name: 'empty members give the generic text',
      error: responseError(400, 'Bad Request', { message: '', error: '' }),
      expected: { title: '400 Неверный запрос', text: 'Произошла ошибка' },
    },
    {
      name: 'a body that is not JSON',
      error: responseError(500, 'Internal Server Error', 'boom'),
      expected: { title: '500 Ошибка сервера', text: 'Произошла ошибка' },
    },
    {
      name: 'a network failure shows its text',
      error: new TypeError('Failed to fetch'),
      expected: { text: 'Failed to fetch' },
    },
  ])('$name', async ({ error, expected }) => {
    await i18n.changeLanguage('ru');
    expect(await describeError(error)).toMatchObject(expected);
  });

  it('titles a status in the interface language, an unlisted one generically', async () => {
    await i18n.changeLanguage('ru');
    expect((await describeError(responseError(418, "I'm a teapot", {})) as { title: string }).title).toBe('418 Ошибка');
    await i18n.changeLanguage('en');
    expect((await describeError(responseError(409, 'Conflict', {})) as { title: string }).title).toBe('409 Conflict');
    await i18n.changeLanguage('ru');
  });

  it('a refused request is not a toast but the forbidden page', async () => {
    expect(await describeError(responseError(403, 'Forbidden', { message: 'no' }))).toBe('forbidden');
  });

  it('the failure record of store actions carries status, url and the body message', async () => {
    expect(await failureRecord(responseError(400, 'Bad Request', { message: 'bad' }))).toEqual({
      status: 400,
      statusText: 'Bad Request',
      url: 'http://localhost:21820/core/x',
      message: 'bad',
    });
  });
});
