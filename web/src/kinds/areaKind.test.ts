// A kind built as one area page: its area's route, the code a first screen below it asks for, its
// sidebar menu and its registration code, each as the interface used them before they were built
// from the kind's paths.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { SRC } from '../test/moduleGraph';
import en from '../assets/locales/en';
import ru from '../assets/locales/ru';
import { kindOf } from './lookup';

const text = (bundle: { translation: unknown }, key: string) =>
  key.split('.').reduce<unknown>((v, part) => (v as Record<string, unknown> | undefined)?.[part], bundle.translation);

describe('a kind of one area page', () => {
  it.each([
    ['ARTEMIS', 'artemis', 'artemisBrokerName', 'Artemis', ['broker', 'all-addresses', 'consumers']],
    ['ETCD', 'etcd', 'etcdBrokerName', 'Etcd', ['keys', 'observers', 'roles', 'users']],
    ['NATS', 'nats', 'natsBrokerName', 'Nats', ['broker', 'all-streams', 'consumers']],
    ['RABBITMQ', 'rabbitmq', 'rabbitMQBrokerName', 'Rabbit', ['broker', 'all-queues', 'all-exchanges', 'consumers']],
    ['REDIS', 'redis', 'redisBrokerName', 'Redis', ['broker', 'all-streams', 'consumers', 'keys']],
    ['TARANTOOL', 'tarantool', 'tarantoolBrokerName', 'Tarantool', ['space', 'queues']],
  ])(
    '%s: its area, the code asked for at start, its menu and its registration',
    async (type, segment, param, folder, screens) => {
      const kind = kindOf(type)!;
      expect(kind.segment).toBe(segment);
      expect(kind.area.route).toBe(`/ui/brokers/${segment}/:${param}`);

      // The area's code under its file's name, asked for below the kind's segment and nowhere else.
      expect(existsSync(resolve(SRC, `${kind.area.page.name}.tsx`))).toBe(true);
      expect(kind.area.page.name).toBe(`pages/Brokers/${folder}/${folder}Area`);
      const [[below, codes]] = kind.preload.chunks;
      expect(codes).toEqual([kind.area.page]);
      expect(below.test(`/ui/brokers/${segment}/b1/${screens[0]}`)).toBe(true);
      expect(below.test(`/ui/brokers/${segment}x/b1`)).toBe(false);
      expect(below.test(`/ui/brokers/kafka/${segment}/`)).toBe(false);

      // Each menu entry leads to its screen of the broker and is labelled in both languages.
      const menu = kind.menu('b 1');
      expect(menu.map((e) => e.to)).toEqual(screens.map((s) => `/ui/brokers/${segment}/b%201/${s}`));
      for (const { label } of menu) {
        expect(typeof text(ru, label), label).toBe('string');
        expect(typeof text(en, label), label).toBe('string');
      }

      // The registration code is the folder's form: its fields and its rules.
      expect(kind.registration.name).toBe(`pages/Brokers/${folder}/form`);
      const form = await kind.registration.load();
      expect(typeof form.default).toBe('function');
      expect(typeof form.rules.summary).toBe('function');
    },
  );
});
