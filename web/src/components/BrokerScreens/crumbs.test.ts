// A broker screen's breadcrumbs in either language: the brokers page, the broker (a link only where
// the kind has a broker page) and the screen's own crumbs after them.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';
import en from '../../assets/locales/en';
import ru from '../../assets/locales/ru';
import { brokerCrumbs } from './crumbs';

describe("a broker screen's breadcrumbs", () => {
  it.each([
    [
      'ru',
      'b1',
      '/ui/brokers/nats/b1/broker',
      [],
      [
        ['Брокеры', '/ui/brokers'],
        ['Брокер b1', '/ui/brokers/nats/b1/broker'],
      ],
    ],
    [
      'en',
      'b1',
      undefined,
      [],
      [
        ['Brokers', '/ui/brokers'],
        ['Broker b1', undefined],
      ],
    ],
    [
      'en',
      'q x',
      '/ui/brokers/rabbitmq/q%20x/all-queues',
      [{ title: 'Queues', href: '/q' }, { title: 'orders' }],
      [
        ['Brokers', '/ui/brokers'],
        ['Broker q x', '/ui/brokers/rabbitmq/q%20x/all-queues'],
        ['Queues', '/q'],
        ['orders', undefined],
      ],
    ],
  ] as const)('%s, broker %j linked to %j', async (lng, broker, href, more, expected) => {
    const t = (await i18next
      .createInstance()
      .init({ lng, resources: { ru: { translation: ru.translation }, en: { translation: en.translation } } })) as (
      k: string,
    ) => string;
    expect(brokerCrumbs(t, broker, href, [...more]).map((c) => [c.title, c.href])).toEqual(expected);
  });
});
