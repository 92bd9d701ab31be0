// The FAQ: 45 questions with step-by-step answers, in Russian and English. A step is a text or
// a text with sub-steps; icons named in braces ({plus}, {menu}, …) are drawn inline.

export type Step = string | [string, Step[]];

export interface FaqText {
  question: string;
  steps: Step[];
}

export interface FaqEntry {
  id: number;
  permRoles?: string[];
  ru: FaqText;
  en: FaqText;
}

const ADMIN = ['ADMIN'];

type Row = [ru: FaqText, en: FaqText, admin?: boolean];

const q = (question: string, ...steps: Step[]): FaqText => ({ question, steps });

const ROWS: Row[] = [
  [
    q(
      'Как сменить язык?',
      'Откройте меню пользователя {user} в правом верхнем углу.',
      'Выберите пункт «Язык»: язык интерфейса сменится сразу и сохранится.',
    ),
    q(
      'How do I change the language?',
      'Open the user menu {user} in the top right corner.',
      'Choose "Language": the interface switches at once and remembers the choice.',
    ),
  ],
  [
    q(
      'Как сменить тему?',
      'Откройте меню пользователя {user}.',
      'Переключите «Тема»: светлая и тёмная тема сменяют друг друга, выбор сохраняется.',
    ),
    q(
      'How do I change the theme?',
      'Open the user menu {user}.',
      'Toggle "Theme": the light and the dark theme take turns, and the choice is kept.',
    ),
  ],
  [
    q(
      'Как создать топик?',
      'Откройте кластер Kafka в разделе «Брокеры».',
      [
        'Перейдите на вкладку «Топики» и нажмите {plus}.',
        ['Введите имя топика.', 'Укажите число партиций и фактор репликации.'],
      ],
      'Нажмите «Подтвердить».',
    ),
    q(
      'How do I create a topic?',
      'Open the Kafka cluster under "Brokers".',
      [
        'Go to the tab "Topics" and press {plus}.',
        ['Type the topic name.', 'Give the number of partitions and the replication factor.'],
      ],
      'Press "Confirm".',
    ),
  ],
  [
    q(
      'Как отправить сообщение в топик?',
      'Откройте топик и перейдите на вкладку «Сообщения».',
      [
        'Нажмите {send}.',
        ['Заполните ключ, заголовки и тело сообщения.', 'При необходимости вставьте параметры {{имя}}.'],
      ],
      'Нажмите «Отправить».',
    ),
    q(
      'How do I send a message into a topic?',
      'Open the topic and go to the tab "Messages".',
      ['Press {send}.', ['Fill in the key, the headers and the body.', 'Insert parameters {{name}} where needed.']],
      'Press "Send".',
    ),
  ],
  [
    q(
      'Как отправить сообщение, не открывая топик?',
      'В списке топиков откройте меню строки {menu}.',
      'Выберите «Отправить сообщение», заполните форму и нажмите «Отправить».',
    ),
    q(
      'How do I send a message without opening the topic?',
      'In the topic list open the row menu {menu}.',
      'Choose "Send message", fill in the form and press "Send".',
    ),
  ],
  [
    q(
      'Как отправить сообщение по шаблону?',
      'Откройте вкладку «Шаблоны» топика.',
      'Выберите шаблон в списке слева.',
      'Нажмите «Отправить»: значения параметров будут сгенерированы при отправке.',
    ),
    q(
      'How do I send a message from a template?',
      'Open the topic tab "Templates".',
      'Choose the template in the list on the left.',
      'Press "Send": the parameter values are generated when it is sent.',
    ),
  ],
  [
    q('Как найти отправленное сообщение?', 'Откройте вкладку «Сообщения» топика.', [
      'Введите текст в поле поиска.',
      ['Поиск идёт по ключу, заголовкам и телу.', 'Глубину поиска можно изменить в настройках.'],
    ]),
    q('How do I find a message I sent?', 'Open the topic tab "Messages".', [
      'Type the text into the search field.',
      ['The search looks at the key, the headers and the body.', 'The search depth can be changed in the settings.'],
    ]),
  ],
  [
    q(
      'Как посмотреть потребителей топика?',
      'Откройте топик.',
      'Перейдите на вкладку «Потребители»: видны группы, их смещения и отставание.',
    ),
    q(
      "How do I see a topic's consumers?",
      'Open the topic.',
      'Go to the tab "Consumers": the groups, their offsets and their lag are shown.',
    ),
  ],
  [
    q(
      'Как посмотреть настройки топика?',
      'Откройте топик.',
      'Перейдите на вкладку «Настройки»: видны все параметры топика и их источники.',
    ),
    q(
      "How do I see a topic's settings?",
      'Open the topic.',
      'Go to the tab "Settings": every setting of the topic and its source is shown.',
    ),
  ],
  [
    q(
      'Как добавить топик в избранное?',
      'Откройте топик или найдите его в списке.',
      'Нажмите звезду {star}: топик появится в избранном.',
    ),
    q(
      'How do I add a topic to favorites?',
      'Open the topic or find it in the list.',
      'Press the star {star}: the topic appears among the favorites.',
    ),
  ],
  [
    q(
      'Как очистить сообщения топика?',
      'В списке топиков откройте меню строки {menu}.',
      'Выберите «Очистить сообщения» и подтвердите действие.',
    ),
    q(
      "How do I clear a topic's messages?",
      'In the topic list open the row menu {menu}.',
      'Choose "Clear messages" and confirm.',
    ),
    true,
  ],
  [
    q(
      'Как очистить партиции топика?',
      'Откройте топик и перейдите на вкладку «Партиции».',
      'Отметьте партиции, нажмите «Очистить» и подтвердите действие.',
    ),
    q(
      "How do I clear a topic's partitions?",
      'Open the topic and go to the tab "Partitions".',
      'Tick the partitions, press "Clear" and confirm.',
    ),
    true,
  ],
  [
    q(
      'Как пересоздать топик?',
      'В списке топиков откройте меню строки {menu}.',
      'Выберите «Пересоздать»: топик будет удалён и создан заново с теми же настройками.',
    ),
    q(
      'How do I recreate a topic?',
      'In the topic list open the row menu {menu}.',
      'Choose "Recreate": the topic is deleted and made again with the same settings.',
    ),
    true,
  ],
  [
    q(
      'Как удалить топик?',
      'В списке топиков откройте меню строки {menu}.',
      'Выберите «Удалить» и подтвердите действие.',
    ),
    q('How do I delete a topic?', 'In the topic list open the row menu {menu}.', 'Choose "Delete" and confirm.'),
    true,
  ],
  [
    q(
      'Как создать брокера?',
      'Откройте «Управление» → «Брокеры».',
      ['Нажмите {plus} и выберите тип брокера.', ['Заполните адрес и учётные данные.', 'Проверьте соединение.']],
      'Нажмите «Подтвердить».',
    ),
    q(
      'How do I create a broker?',
      'Open "Management" → "Brokers".',
      [
        'Press {plus} and choose the broker kind.',
        ['Fill in the address and the credentials.', 'Check the connection.'],
      ],
      'Press "Confirm".',
    ),
    true,
  ],
  [
    q(
      'Как включить брокера?',
      'Откройте «Управление» → «Брокеры».',
      'В меню строки {menu} выберите «Включить»: брокер будет проверен и появится в боковом меню.',
    ),
    q(
      'How do I enable a broker?',
      'Open "Management" → "Brokers".',
      'In the row menu {menu} choose "Enable": the broker is checked and appears in the side menu.',
    ),
    true,
  ],
  [
    q('Как отключить брокера?', 'Откройте «Управление» → «Брокеры».', 'В меню строки {menu} выберите «Отключить».'),
    q('How do I disable a broker?', 'Open "Management" → "Brokers".', 'In the row menu {menu} choose "Disable".'),
    true,
  ],
  [
    q(
      'Как посмотреть атрибуты брокера?',
      'Откройте брокера в боковом меню.',
      'Перейдите на вкладку «Брокер»: видны версия, состояние и параметры.',
    ),
    q(
      "How do I see a broker's attributes?",
      'Open the broker in the side menu.',
      'Go to the tab "Broker": the version, the state and the settings are shown.',
    ),
    true,
  ],
  [
    q(
      'Как изменить брокера?',
      'Откройте «Управление» → «Брокеры».',
      'В меню строки {menu} выберите «Изменить», поправьте поля и нажмите «Подтвердить».',
    ),
    q(
      'How do I change a broker?',
      'Open "Management" → "Brokers".',
      'In the row menu {menu} choose "Change", edit the fields and press "Confirm".',
    ),
    true,
  ],
  [
    q(
      'Как удалить брокера?',
      'Откройте «Управление» → «Брокеры».',
      'В меню строки {menu} выберите «Удалить» и подтвердите действие.',
    ),
    q(
      'How do I delete a broker?',
      'Open "Management" → "Brokers".',
      'In the row menu {menu} choose "Delete" and confirm.',
    ),
    true,
  ],
  [
    q(
      'Как создать шаблон сообщения?',
      'Откройте вкладку «Шаблоны» очереди или топика.',
      ['Нажмите {plus} «Добавить шаблон».', ['Дайте шаблону имя.', 'Заполните тело, заголовки и параметры.']],
      'Сохраните шаблон.',
    ),
    q(
      'How do I create a message template?',
      'Open the tab "Templates" of the queue or topic.',
      [
        'Press {plus} "Add template".',
        ['Give the template a name.', 'Fill in the body, the headers and the parameters.'],
      ],
      'Save the template.',
    ),
  ],
  [
    q(
      'Как изменить шаблон?',
      'Выберите шаблон в списке слева.',
      'Измените имя {edit} или содержимое и сохраните изменения.',
    ),
    q(
      'How do I change a template?',
      'Choose the template in the list on the left.',
      'Change its name {edit} or its content and save.',
    ),
  ],
  [
    q(
      'Как поделиться шаблоном?',
      'Откройте меню шаблона {menu}.',
      'Выберите «Поделиться», отметьте пользователей, добавьте комментарий и нажмите «Подтвердить».',
    ),
    q(
      'How do I share a template?',
      'Open the template menu {menu}.',
      'Choose "Share", pick the users, add a comment and press "Confirm".',
    ),
  ],
  [
    q(
      'Как создать очередь?',
      'Откройте брокера RabbitMQ или адрес Artemis.',
      'На вкладке «Очереди» нажмите {plus}, заполните имя и настройки и нажмите «Подтвердить».',
    ),
    q(
      'How do I create a queue?',
      'Open the RabbitMQ broker or the Artemis address.',
      'On the tab "Queues" press {plus}, fill in the name and the settings and press "Confirm".',
    ),
  ],
  [
    q(
      'Как создать адрес Artemis?',
      'Откройте брокера Artemis и вкладку «Адреса».',
      'Нажмите {plus}, введите имя адреса, выберите тип маршрутизации и нажмите «Подтвердить».',
    ),
    q(
      'How do I create an Artemis address?',
      'Open the Artemis broker and the tab "Addresses".',
      'Press {plus}, type the address name, choose the routing type and press "Confirm".',
    ),
  ],
  [
    q(
      'Как создать обменник RabbitMQ?',
      'Откройте брокера RabbitMQ и вкладку «Обменники».',
      'Нажмите {plus}, заполните имя и тип обменника и нажмите «Подтвердить».',
    ),
    q(
      'How do I create a RabbitMQ exchange?',
      'Open the RabbitMQ broker and the tab "Exchanges".',
      'Press {plus}, fill in the exchange name and type and press "Confirm".',
    ),
  ],
  [
    q(
      'Как создать глобальный параметр?',
      'Откройте меню пользователя {user} → «Глобальные параметры».',
      ['Нажмите «Добавить глобальный параметр».', ['Дайте параметру имя.', 'Выберите тип и его настройки.']],
      'Нажмите «Сохранить».',
    ),
    q(
      'How do I create a global parameter?',
      'Open the user menu {user} → "Global parameters".',
      ['Press "Add a global parameter".', ['Give the parameter a name.', 'Choose its type and settings.']],
      'Press "Save".',
    ),
  ],
  [
    q(
      'Как удалить глобальный параметр?',
      'Откройте «Глобальные параметры».',
      'Нажмите {delete} в строке параметра и затем «Сохранить».',
    ),
    q(
      'How do I delete a global parameter?',
      'Open "Global parameters".',
      'Press {delete} in the parameter row, then "Save".',
    ),
  ],
  [
    q(
      'Где настройки очереди?',
      'Откройте очередь.',
      'Перейдите на вкладку «Настройки»: видны её атрибуты, потребители и привязки.',
    ),
    q(
      'Where are the settings of a queue?',
      'Open the queue.',
      'Go to the tab "Settings": its attributes, consumers and bindings are shown.',
    ),
  ],
  [
    q('Как добавить адрес Artemis в избранное?', 'Найдите адрес в списке адресов.', 'Нажмите звезду {star}.'),
    q(
      'How do I add an Artemis address to favorites?',
      'Find the address in the address list.',
      'Press the star {star}.',
    ),
  ],
  [
    q(
      'Как убрать адрес Artemis из избранного?',
      'Найдите адрес в избранном или в списке.',
      'Нажмите закрашенную звезду {star} ещё раз.',
    ),
    q(
      'How do I remove an Artemis address from favorites?',
      'Find the address among the favorites or in the list.',
      'Press the filled star {star} again.',
    ),
  ],
  [
    q(
      'Как удалить адрес Artemis?',
      'В списке адресов откройте меню строки {menu}.',
      'Выберите «Удалить» и подтвердите действие.',
    ),
    q(
      'How do I delete an Artemis address?',
      'In the address list open the row menu {menu}.',
      'Choose "Delete" and confirm.',
    ),
  ],
  [
    q(
      'Как приостановить адрес Artemis?',
      'В списке адресов откройте меню строки {menu}.',
      'Выберите «Приостановить»: сообщения перестанут доставляться потребителям.',
    ),
    q(
      'How do I pause an Artemis address?',
      'In the address list open the row menu {menu}.',
      'Choose "Pause": messages stop reaching the consumers.',
    ),
  ],
  [
    q('Как возобновить адрес Artemis?', 'В списке адресов откройте меню строки {menu}.', 'Выберите «Возобновить».'),
    q('How do I resume an Artemis address?', 'In the address list open the row menu {menu}.', 'Choose "Resume".'),
  ],
  [
    q(
      'Как очистить адрес Artemis?',
      'В списке адресов откройте меню строки {menu}.',
      'Выберите «Очистить» и подтвердите: сообщения всех очередей адреса будут удалены.',
    ),
    q(
      'How do I purge an Artemis address?',
      'In the address list open the row menu {menu}.',
      'Choose "Purge" and confirm: the messages of every queue of the address are removed.',
    ),
  ],
  [
    q(
      'Как отключить очередь адреса?',
      'Откройте адрес и его очереди.',
      'В меню строки очереди {menu} выберите «Отключить».',
    ),
    q(
      'How do I disable a queue of an address?',
      'Open the address and its queues.',
      'In the queue row menu {menu} choose "Disable".',
    ),
  ],
  [
    q(
      'Как включить очередь адреса?',
      'Откройте адрес и его очереди.',
      'В меню строки очереди {menu} выберите «Включить».',
    ),
    q(
      'How do I enable a queue of an address?',
      'Open the address and its queues.',
      'In the queue row menu {menu} choose "Enable".',
    ),
  ],
  [
    q(
      'Как приостановить очередь адреса?',
      'Откройте адрес и его очереди.',
      'В меню строки очереди {menu} выберите «Приостановить».',
    ),
    q(
      'How do I pause a queue of an address?',
      'Open the address and its queues.',
      'In the queue row menu {menu} choose "Pause".',
    ),
  ],
  [
    q(
      'Как возобновить очередь адреса?',
      'Откройте адрес и его очереди.',
      'В меню строки очереди {menu} выберите «Возобновить».',
    ),
    q(
      'How do I resume a queue of an address?',
      'Open the address and its queues.',
      'In the queue row menu {menu} choose "Resume".',
    ),
  ],
  [
    q(
      'Как добавить очередь адреса в избранное?',
      'Откройте адрес и его очереди.',
      'Нажмите звезду {star} в строке очереди.',
    ),
    q(
      'How do I add a queue of an address to favorites?',
      'Open the address and its queues.',
      'Press the star {star} in the queue row.',
    ),
  ],
  [
    q(
      'Как убрать очередь адреса из избранного?',
      'Откройте адрес и его очереди.',
      'Нажмите закрашенную звезду {star} в строке очереди ещё раз.',
    ),
    q(
      'How do I remove a queue of an address from favorites?',
      'Open the address and its queues.',
      'Press the filled star {star} in the queue row again.',
    ),
  ],
  [
    q(
      'Как очистить очередь RabbitMQ?',
      'В списке очередей откройте меню строки {menu}.',
      'Выберите «Очистить» и подтвердите действие.',
    ),
    q('How do I purge a RabbitMQ queue?', 'In the queue list open the row menu {menu}.', 'Choose "Purge" and confirm.'),
  ],
  [
    q(
      'Как удалить очередь RabbitMQ?',
      'В списке очередей откройте меню строки {menu}.',
      'Выберите «Удалить» и подтвердите действие.',
    ),
    q(
      'How do I delete a RabbitMQ queue?',
      'In the queue list open the row menu {menu}.',
      'Choose "Delete" and confirm.',
    ),
  ],
  [
    q(
      'Как удалить обменник RabbitMQ?',
      'В списке обменников откройте меню строки {menu}.',
      'Выберите «Удалить» и подтвердите действие.',
    ),
    q(
      'How do I delete a RabbitMQ exchange?',
      'In the exchange list open the row menu {menu}.',
      'Choose "Delete" and confirm.',
    ),
  ],
  [
    q(
      'Как создать сообщение в очереди RabbitMQ?',
      'Откройте очередь и вкладку «Сообщения».',
      ['Нажмите {send}.', ['Заполните свойства, заголовки и тело.', 'При необходимости вставьте параметры.']],
      'Нажмите «Отправить».',
    ),
    q(
      'How do I create a message in a RabbitMQ queue?',
      'Open the queue and the tab "Messages".',
      ['Press {send}.', ['Fill in the properties, the headers and the body.', 'Insert parameters where needed.']],
      'Press "Send".',
    ),
  ],
];

export const FAQ_ENTRIES: FaqEntry[] = ROWS.map(([ru, en, admin], i) => ({
  id: i + 1,
  ...(admin ? { permRoles: ADMIN } : {}),
  ru,
  en,
}));

// The answer as plain text, for searching: the steps joined, icons left out.
export function answerText(steps: Step[]): string {
  return steps
    .flatMap((s) => (typeof s === 'string' ? [s] : [s[0], answerText(s[1])]))
    .join(' ')
    .replace(/\{(\w+)\}/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}
