// The texts of the broker kinds' screens in English, merged into the language's resources at
// start. A list apart from the kinds' entries: those reach the screens' code, which reads the
// resources; and one list a language, so that a start loads the texts of the language it shows only.
import { artemisTexts } from '../assets/locales/screens/en/artemis';
import { etcdTexts } from '../assets/locales/screens/en/etcd';
import { kafkaTexts } from '../assets/locales/screens/en/kafka';
import { kafkaEcoTexts } from '../assets/locales/screens/en/kafkaEco';
import { kafkaMessagesTexts } from '../assets/locales/screens/en/kafkaMessages';
import { natsTexts } from '../assets/locales/screens/en/nats';
import { rabbitTexts } from '../assets/locales/screens/en/rabbit';
import { redisTexts } from '../assets/locales/screens/en/redis';
import { tarantoolTexts } from '../assets/locales/screens/en/tarantool';

export const KIND_TEXTS: readonly Record<string, object>[] = [
  { kafkaArea: kafkaTexts, kafkaMessages: kafkaMessagesTexts, kafkaEco: kafkaEcoTexts },
  artemisTexts,
  rabbitTexts,
  { redisArea: redisTexts },
  { natsArea: natsTexts },
  { etcdArea: etcdTexts },
  { tarantoolArea: tarantoolTexts },
];

// The kinds' texts as top-level members of the language's resources.
export const kindTexts: Record<string, object> = Object.assign({}, ...KIND_TEXTS);
