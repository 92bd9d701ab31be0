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

const readEn: typeof readRu = {
  broker: 'Choose a broker',
  topic: 'Choose a topic',
  queue: 'Choose a queue',
  address: 'Choose an address',
  stream: 'Choose a stream',
  group: 'Choose a group',
  editRegex: 'Edit the search rule',
  editBindings: 'Edit the bindings',
  regexHelp: {
    intro:
      "The search rule is a regular expression matched against a message's headers written as a JSON object. The step takes the first message whose headers match it.",
    examples: 'Examples:',
    any: '.* — any message',
    header: '"orderId":"42" — the header orderId with the value 42',
    variable: '"type":"(created|updated)" — the header type with one of two values',
  },
  bindingsHelp: {
    intro:
      'The bindings are a JSON object shaped like the expected message. A value written between "%{" and "}" names the scenario variable that receives the message\'s value at that place.',
    conditions:
      'Other values are conditions the message must match. When a parent object does not match, none of its children are taken.',
    example: 'Example:',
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

const sqlEn: typeof sqlRu = {
  connection: 'Choose a connection',
  editQuery: 'Edit the query',
  drawerTitle: 'Edit the SQL query',
  help: {
    intro: 'The query runs on the chosen connection. Scenario variables are put in as "${name}".',
    insert: 'Insert:',
    delete: 'Delete:',
    update: 'Update:',
  },
  tabs: { script: 'Script', mapping: 'Mapping' },
  clear: 'Clear',
  run: 'Run the script',
  runDone: 'The script ran',
  error: 'Error',
  unknownColumn: 'Unknown',
  resultProperty: 'Context variable for the results',
  columnName: 'Column name',
  columnType: 'Column type',
  propertyName: 'Parameter name',
  enabled: 'Enabled',
  emptyMapping: 'The mapping table is empty',
  noRows: 'No data to show',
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

const restEn: typeof restRu = {
  collection: 'Choose a collection',
  request: 'Choose a request',
  internalTag: 'SCN',
  editBindings: 'Edit the bindings',
  editRequest: 'Edit the request',
  tabs: { body: 'Body mapping', headers: 'Header mapping' },
  header: 'Key',
  variable: 'Scenario variable',
  bodyHelp: {
    intro:
      'The body mapping is a JSON value that names response fields. Between "%{" and "}" goes the scenario variable that receives the field\'s value.',
    example: 'Example:',
  },
};

export const stepFormTexts = {
  ru: { scenarioReadStep: readRu, scenarioSqlStep: sqlRu, scenarioRestStep: restRu },
  en: { scenarioReadStep: readEn, scenarioSqlStep: sqlEn, scenarioRestStep: restEn },
};
