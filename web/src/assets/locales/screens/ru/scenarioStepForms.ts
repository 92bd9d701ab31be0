// Texts of the read-message, SQL and REST step contents of the scenario designer's task cards.
// Texts of the read-message, SQL and REST step contents of the scenario designer's task cards.
const readRu = {
  broker: 'Выберите брокера',
  topic: 'Выберите топик',
  queue: 'Выберите очередь',
  address: 'Выберите адрес',
  stream: 'Выберите поток',
  group: 'Выберите группу',
  editRegex: 'Редактировать правило поиска',
  editBindings: 'Редактировать связи',
  regexHelp: {
    intro:
      'Правило поиска — регулярное выражение, которое проверяется по заголовкам сообщения, записанным как JSON-объект. Шаг берёт первое сообщение, чьи заголовки ему соответствуют.',
    examples: 'Примеры:',
    any: '.* — любое сообщение',
    header: '"orderId":"42" — заголовок orderId со значением 42',
    variable: '"type":"(created|updated)" — заголовок type с одним из двух значений',
  },
  bindingsHelp: {
    intro:
      'Связи — JSON-объект в форме ожидаемого сообщения. Значение, записанное между "%{" и "}", называет переменную сценария, которая получит значение сообщения в этом месте.',
    conditions:
      'Остальные значения — условия, которым сообщение должно соответствовать. Если родительский объект не совпал, ни одно из его вложенных значений не берётся.',
    example: 'Пример:',
  },
};

const sqlRu = {
  connection: 'Выберите соединение',
  editQuery: 'Редактировать запрос',
  drawerTitle: 'Редактировать SQL запрос',
  help: {
    intro: 'Запрос выполняется на выбранном соединении. Переменные сценария подставляются как "${имя}".',
    insert: 'Вставка:',
    delete: 'Удаление:',
    update: 'Изменение:',
  },
  tabs: { script: 'Скрипт', mapping: 'Маппинг' },
  clear: 'Очистить',
  run: 'Запуск скрипта',
  runDone: 'Скрипт успешно запущен',
  error: 'Ошибка',
  unknownColumn: 'Неизвестно',
  resultProperty: 'Контекстная переменная для записи результатов',
  columnName: 'Наименование столбца',
  columnType: 'Тип столбца',
  propertyName: 'Наименование параметра',
  enabled: 'Включено',
  emptyMapping: 'Таблица маппинга пустая',
  noRows: 'Нет данных для отображения',
};

const restRu = {
  collection: 'Выберите коллекцию',
  request: 'Выберите запрос',
  internalTag: 'СЦН',
  editBindings: 'Редактировать связи',
  editRequest: 'Редактировать запрос',
  tabs: { body: 'Маппинг тела', headers: 'Маппинг заголовков' },
  header: 'Ключ',
  variable: 'Переменная сценария',
  bodyHelp: {
    intro:
      'Маппинг тела — JSON-значение, которое называет поля ответа. Между "%{" и "}" записывается переменная сценария, которая получит значение поля.',
    example: 'Пример:',
  },
};

export const stepFormTexts = { scenarioReadStep: readRu, scenarioSqlStep: sqlRu, scenarioRestStep: restRu };
