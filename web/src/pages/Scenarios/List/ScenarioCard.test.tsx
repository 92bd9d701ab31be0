import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { ConfirmProvider } from '../../../contexts/confirm';
import { createQueryClient } from '../../../lib/api/queryClient';
import { FeatureProvider } from '../../../lib/features';
import i18n from '../../../lib/i18n';
import { connectionRecord } from '../Connections/connectionLogic';
import { ScenarioCard } from './ScenarioCard';
import { AddScenarioDialog } from './ScenarioDialogs';
import type { Scenario } from './scenarioApi';

type Call = { method: string; url: URL };
let calls: Call[];

function backend(answers: Record<string, unknown> = {}) {
  calls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(String(input));
      calls.push({ method: init?.method ?? 'GET', url });
      const body = answers[url.pathname];
      return new Response(body === undefined ? '' : JSON.stringify(body), { status: 200 });
    }),
  );
}

function mount(element: React.ReactNode) {
  const router = createMemoryRouter([{ path: '*', element }], { initialEntries: ['/ui/scenarios/list?page=1'] });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <FeatureProvider>
        <ConfirmProvider>
          <RouterProvider router={router} />
        </ConfirmProvider>
      </FeatureProvider>
    </QueryClientProvider>,
  );
  return router;
}

const scenario = (patch: Partial<Scenario> = {}): Scenario => ({ id: 5, name: 'Ночной', status: 'CREATED', ...patch });

async function menuItems() {
  fireEvent.click(screen.getByRole('button', { name: 'Действия' }));
  await screen.findAllByRole('menuitem');
  return screen.getAllByRole('menuitem').map((m) => m.textContent);
}

describe('scenario card', () => {
  beforeEach(async () => {
    await i18n.changeLanguage('ru');
    backend();
  });
  afterEach(() => {
    delete window.__VORN_SHELL__;
    vi.unstubAllGlobals();
  });

  it('offers its actions in order, without "Поделиться" in the desktop shell', async () => {
    mount(<ScenarioCard scenario={scenario({ isFavorite: true })} />);
    expect(await menuItems()).toEqual([
      'Поделиться',
      'Расписание Функция не поддерживается',
      'Изменить',
      'История запуска',
      'Версии',
      'Скопировать',
      'Удалить из избранного',
      'Удалить',
    ]);
  });

  it('in the desktop shell the menu has no "Поделиться"', async () => {
    window.__VORN_SHELL__ = { invoke: vi.fn(async () => undefined), listen: () => () => {} };
    mount(<ScenarioCard scenario={scenario()} />);
    const items = await menuItems();
    expect(items).not.toContain('Поделиться');
    expect(items).toContain('Добавить в избранное');
  });

  it('shows the star of a favorite unless told to hide it', () => {
    mount(
      <>
        <ScenarioCard scenario={scenario({ isFavorite: true })} />
        <ScenarioCard scenario={scenario({ id: 6, name: 'Другой', isFavorite: true })} hideFavorite />
      </>,
    );
    expect(screen.getByRole('button', { name: 'Ночной' }).querySelector('.vorn-scenario-card__star')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Другой' }).querySelector('.vorn-scenario-card__star')).toBeNull();
  });

  it.each([
    ['CREATED', 'Запустить', '/core/scenarios/launch/5'],
    ['RUNNING', 'Остановить', '/core/scenarios/stop/5'],
  ])('a %s scenario\'s toggle "%s" calls %s without opening the card', async (status, label, path) => {
    const router = mount(<ScenarioCard scenario={scenario({ status })} layout="grid" />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    await waitFor(() => expect(calls.some((c) => c.method === 'POST' && c.url.pathname === path)).toBe(true));
    expect(router.state.location.pathname).toBe('/ui/scenarios/list');
    fireEvent.click(screen.getByRole('button', { name: 'Ночной' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/ui/scenarios/list/5'));
  });
});

describe('add dialog', () => {
  beforeEach(async () => {
    await i18n.changeLanguage('ru');
    backend({ '/core/scenarios/groups': [{ id: 3, name: 'Ночные' }] });
  });
  afterEach(() => vi.unstubAllGlobals());

  const submit = () => screen.getByRole('button', { name: 'Добавить' }) as HTMLButtonElement;
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it('refuses blank and over-long names and timeouts, and sends the name trimmed into the chosen group', async () => {
    mount(<AddScenarioDialog open groupId={3} onClose={() => {}} />);
    await screen.findByText('Ночные');
    type('Имя', '   ');
    expect(await screen.findByText('Обязательное поле')).toBeTruthy();
    expect(submit().disabled).toBe(true);
    type('Имя', 'я'.repeat(71));
    expect(await screen.findByText('Максимальная длина строки — 70 символов')).toBeTruthy();
    expect(submit().disabled).toBe(true);
    type('Имя', 'я'.repeat(70));
    type('Тайм-аут', 'P'.repeat(26));
    expect(await screen.findByText('Максимальная длина строки — 25 символов')).toBeTruthy();
    type('Тайм-аут', ' PT5M ');
    type('Имя', '  Ночной прогон  ');
    await waitFor(() => expect(submit().disabled).toBe(false));
    fireEvent.click(submit());
    await waitFor(() => expect(calls.some((c) => c.method === 'POST')).toBe(true));
    const post = calls.find((c) => c.method === 'POST')!;
    expect(decodeURIComponent(post.url.pathname)).toBe('/core/scenarios/Ночной прогон');
    expect(Object.fromEntries(post.url.searchParams)).toEqual({ groupId: '3', timeout: 'PT5M' });
  });

  it('leaves the group out for "Все"', async () => {
    mount(<AddScenarioDialog open groupId={0} onClose={() => {}} />);
    expect(await screen.findByText('Все')).toBeTruthy();
    type('Имя', 'a');
    await waitFor(() => expect(submit().disabled).toBe(false));
    fireEvent.click(submit());
    await waitFor(() => expect(calls.some((c) => c.method === 'POST')).toBe(true));
    expect(calls.find((c) => c.method === 'POST')!.url.search).toBe('');
  });
});

describe('connection record', () => {
  it.each([
    ['an add sends every field trimmed', false, { password: ' p ' }, { url: 'u', login: 'l', password: 'p' }],
    ['an add with an empty password sends it empty', false, { password: '' }, { url: 'u', login: 'l', password: '' }],
    ['an edit with an untouched password keeps the stored one', true, {}, { url: 'u', login: 'l' }],
    ['an edit with a new password sends it', true, { password: 'n' }, { url: 'u', login: 'l', password: 'n' }],
  ])('%s', (_name, editing, patch, properties) => {
    expect(connectionRecord({ name: ' c ', url: ' u ', login: ' l ', ...patch }, editing)).toEqual({
      name: 'c',
      properties,
    });
  });
});
