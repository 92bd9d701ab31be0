#!/usr/bin/env node
// Browser test of the errors a broker's registration and a disabled broker's page show, against
// the real backend and a real Redis server: a failed verification says why, a duplicate name says
// what the backend said under the generic title, and a disabled broker's page says it is disabled
// and enables it on request, raising no error.
import { clickUntil, outDir, runScreens, testServer } from './harness.mjs';

const redis = testServer('redis');

await runScreens('broker_errors', async ({ page, base, api, check, until, toast, shoot }) => {
  const url = `redis://127.0.0.1:${redis.read('port')}`;
  const byName = async (name) =>
    ((await api('GET', '/core/brokers/management')).json.brokers ?? []).find((b) => b.name === name);
  const registered = await api('POST', '/core/brokers/management', { type: 'REDIS', name: 'cache', url });
  if (registered.status !== 201) throw new Error(`addBroker answered ${registered.status}`);

  await page.goto(`${base}/ui/management/brokers-list`);
  const drawer = page.locator('.ant-drawer-open');
  const submit = drawer.getByRole('button', { name: 'Добавить брокера' });
  // Registers a Redis broker through the add drawer and returns the error notice it raised.
  const addRedis = async (name, address) => {
    await clickUntil(() => page.getByRole('button', { name: 'Добавить брокера' }).first().click(), drawer);
    await drawer.getByLabel('Тип').click();
    await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'Redis' }).first().click();
    await drawer.getByLabel('Имя', { exact: true }).fill(name);
    await drawer.getByLabel('URL', { exact: true }).fill(address);
    await until('the form valid', async () => !(await submit.isDisabled()));
    await submit.click();
    const notice = page.locator('.ant-notification-notice-error').last();
    await notice.waitFor({ timeout: 20000 });
    return notice;
  };
  const texts = async (notice) => ({
    title: ((await notice.locator('.ant-notification-notice-title, .ant-notification-notice-message').textContent()) ?? '').trim(),
    text: ((await notice.locator('.ant-notification-notice-description').textContent()) ?? '').trim(),
  });

  const failed = await texts(await addRedis('dead', 'redis://127.0.0.1:1'));
  const reason = (await byName('dead'))?.lastError ?? '';
  check(
    'a failed verification says the generic line and, beneath it, the reason the backend found',
    reason !== '' && failed.text.startsWith('Брокер не прошел валидацию') && failed.text.includes(reason),
    JSON.stringify(failed),
  );
  await page.screenshot({ path: `${outDir}/broker-errors-verification.png` });
  await page.locator('.ant-notification-notice-close').first().click().catch(() => {});
  await page.keyboard.press('Escape');

  const duplicate = await texts(await addRedis('cache', url));
  check(
    "a duplicate name keeps the generic title and shows the backend's text beneath it",
    duplicate.title === '409 Конфликт' && duplicate.text === 'broker with this name already exists',
    JSON.stringify(duplicate),
  );
  await page.screenshot({ path: `${outDir}/broker-errors-duplicate.png` });
  await page.keyboard.press('Escape');

  // The RabbitMQ registration form and the registration list speak Russian: the management and
  // virtual hosts are labelled in Russian. A broker at an address where nothing listens is kept, unverified.
  await clickUntil(() => page.getByRole('button', { name: 'Добавить брокера' }).first().click(), drawer);
  await drawer.getByLabel('Тип').click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option', { hasText: 'RabbitMQ' }).first().click();
  await drawer.getByLabel('Виртуальный хост').waitFor();
  const formLabels = (await drawer.locator('.ant-form-item-label label').allTextContents()).map((l) => l.trim());
  check(
    'the RabbitMQ form labels the management host in Russian',
    formLabels.includes('Хост управления') && !formLabels.some((l) => /Management/.test(l)),
    formLabels.join(', '),
  );
  await page.keyboard.press('Escape');
  await api('POST', '/core/brokers/management', {
    type: 'RABBITMQ',
    name: 'mq',
    url: '127.0.0.1:1',
    vhost: '/',
    managementHost: '127.0.0.1:1',
    username: 'guest',
    password: 'guest',
  });
  await page.reload();
  const summary = page.getByTestId('summary-mq').locator('.vorn-broker-summary-label');
  await clickUntil(
    () => page.getByTestId('broker-mq').getByRole('button', { name: 'Информация о брокере' }).click(),
    summary.first(),
  );
  const summaryLabels = await summary.allTextContents();
  check(
    'the registration list labels the management and virtual hosts in Russian',
    summaryLabels.includes('Хост управления') &&
      summaryLabels.includes('Виртуальный хост') &&
      !summaryLabels.some((l) => /Management|vhost/.test(l)),
    summaryLabels.join(', '),
  );
  await page.screenshot({ path: `${outDir}/broker-errors-rabbit-summary.png` });

  // A disabled broker's page.
  const cache = await byName('cache');
  await api('PUT', `/core/brokers/management/disable/${cache.id}`);
  await page.goto(`${base}/ui/brokers/redis/cache`);
  const disabled = page.getByTestId('broker-disabled');
  await disabled.waitFor({ timeout: 15000 });
  await page.waitForTimeout(1000);
  check(
    "a disabled broker's page says that it is disabled and offers to enable it, raising no error",
    ((await disabled.textContent()) ?? '').includes('Брокер cache отключен') &&
      (await disabled.getByRole('button', { name: 'Включить' }).isVisible()) &&
      (await page.locator('.ant-notification-notice').count()) === 0,
  );
  await shoot('broker-disabled', () => disabled.waitFor({ timeout: 15000 }));
  await disabled.getByRole('button', { name: 'Включить' }).click();
  await toast('Брокер включен').waitFor({ timeout: 20000 });
  await disabled.waitFor({ state: 'hidden', timeout: 15000 });
  check(
    'enabling it from there shows the broker again',
    (await byName('cache'))?.enabled === true && (await page.locator('.ant-notification-notice-error').count()) === 0,
  );
});
