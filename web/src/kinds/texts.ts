// The texts of the broker kinds' screens in both languages, merged into the language resources at
// start. A list apart from the kinds' entries: those reach the screens' code, which reads the
// resources.
import { artemisTexts } from '../assets/locales/screens/artemis';
import { etcdTexts } from '../assets/locales/screens/etcd';
import { kafkaTexts } from '../assets/locales/screens/kafka';
import { kafkaEcoTexts } from '../assets/locales/screens/kafkaEco';
import { kafkaMessagesTexts } from '../assets/locales/screens/kafkaMessages';
import { natsTexts } from '../assets/locales/screens/nats';
import { rabbitTexts } from '../assets/locales/screens/rabbit';
import { redisTexts } from '../assets/locales/screens/redis';
import { tarantoolTexts } from '../assets/locales/screens/tarantool';

type Language = 'en' | 'ru';
type Texts = Record<Language, Record<string, object>>;

export const KIND_TEXTS: readonly Texts[] = [
  {
    en: { kafkaArea: kafkaTexts.en, kafkaMessages: kafkaMessagesTexts.en, kafkaEco: kafkaEcoTexts.en },
    ru: { kafkaArea: kafkaTexts.ru, kafkaMessages: kafkaMessagesTexts.ru, kafkaEco: kafkaEcoTexts.ru },
  },
  artemisTexts,
  rabbitTexts,
  { en: { redisArea: redisTexts.en }, ru: { redisArea: redisTexts.ru } },
  { en: { natsArea: natsTexts.en }, ru: { natsArea: natsTexts.ru } },
  { en: { etcdArea: etcdTexts.en }, ru: { etcdArea: etcdTexts.ru } },
  { en: { tarantoolArea: tarantoolTexts.en }, ru: { tarantoolArea: tarantoolTexts.ru } },
];

// The kinds' texts of one language, as top-level members of its resources.
export const kindTexts = (language: Language): Record<string, object> =>
  Object.assign({}, ...KIND_TEXTS.map((t) => t[language]));
