// Texts of the scenario script editor and of the step contents inside the designer's task cards.
const scriptRu = {
  rules: {
    method: 'Использование метода {{method}} запрещено',
    use: 'Использование {{name}} запрещено',
    package: 'Использование пакета {{package}} запрещено',
  },
};

const scriptEn: typeof scriptRu = {
  rules: {
    method: 'Using the method {{method}} is forbidden',
    use: 'Using {{name}} is forbidden',
    package: 'Using the package {{package}} is forbidden',
  },
};

const stepsRu = {
  common: {
    save: 'Сохранить',
    cancel: 'Отмена',
    close: 'Закрыть',
    reset: 'Сбросить',
    add: 'Добавить',
    remove: 'Удалить',
    noRows: 'Нет элементов',
    unavailable: 'Брокер выключен или недоступен',
    chooseBroker: 'Выберите брокера',
    chooseQueue: 'Выберите очередь',
  },
  timer: {
    duration: 'Длительность',
    placeholder: '2s, 500ms, 1m, PT1H',
    invalid: 'Не длительность: например 500ms, 2s, 1m, 1h или PT2S',
  },
  script: {
    edit: 'Редактировать скрипт',
    help: {
      intro: 'Скрипт может записывать переменные сценария через execution.setVariable и читать их как "${name}".',
      writeTitle: 'Запись переменной:',
      write: 'execution.setVariable("orderId", 42)',
      readTitle: 'Чтение переменной:',
      read: 'def total = "${price}".toInteger() * 2\nexecution.setVariable("total", total)',
    },
  },
  send: {
    chooseTemplate: 'Выберите шаблон',
    internalTag: 'СЦН',
    editTemplate: 'Редактировать шаблон',
    viewTemplate: 'Просмотреть шаблон',
    drawerEdit: 'Редактировать шаблон',
    drawerView: 'Просмотр шаблона',
    addTemplate: 'Добавить шаблон',
    update: 'Обновить',
    copyAsNew: 'Скопировать как новый',
    copied: 'Шаблон добавлен',
    key: 'Ключ',
    value: 'Значение',
    headers: 'Заголовки',
    payload: 'Полезная нагрузка',
    subject: 'Тема',
    keySerde: 'Ключ',
    valueSerde: 'Значение',
  },
  subScenario: {
    chooseScenario: 'Выберите сценарий',
    editVariables: 'Редактировать переменные',
    drawerTitle: 'Переменные подсценария',
    inputTab: 'Входящие переменные',
    outputTab: 'Выходящие переменные',
    scenarioVariable: 'Переменная сценария',
    subVariable: 'Переменная подсценария',
  },
};

const stepsEn: typeof stepsRu = {
  common: {
    save: 'Save',
    cancel: 'Cancel',
    close: 'Close',
    reset: 'Reset',
    add: 'Add',
    remove: 'Remove',
    noRows: 'No items',
    unavailable: 'The broker is disabled or unavailable',
    chooseBroker: 'Choose a broker',
    chooseQueue: 'Choose a queue',
  },
  timer: {
    duration: 'Duration',
    placeholder: '2s, 500ms, 1m, PT1H',
    invalid: 'Not a duration: for example 500ms, 2s, 1m, 1h or PT2S',
  },
  script: {
    edit: 'Edit script',
    help: {
      intro: 'A script writes scenario variables with execution.setVariable and reads them as "${name}".',
      writeTitle: 'Writing a variable:',
      write: 'execution.setVariable("orderId", 42)',
      readTitle: 'Reading a variable:',
      read: 'def total = "${price}".toInteger() * 2\nexecution.setVariable("total", total)',
    },
  },
  send: {
    chooseTemplate: 'Choose a template',
    internalTag: 'SCN',
    editTemplate: 'Edit template',
    viewTemplate: 'View template',
    drawerEdit: 'Edit template',
    drawerView: 'Template view',
    addTemplate: 'Add template',
    update: 'Update',
    copyAsNew: 'Copy as new',
    copied: 'Template added',
    key: 'Key',
    value: 'Value',
    headers: 'Headers',
    payload: 'Payload',
    subject: 'Subject',
    keySerde: 'Key',
    valueSerde: 'Value',
  },
  subScenario: {
    chooseScenario: 'Choose a scenario',
    editVariables: 'Edit variables',
    drawerTitle: 'Sub-scenario variables',
    inputTab: 'Input variables',
    outputTab: 'Output variables',
    scenarioVariable: 'Scenario variable',
    subVariable: 'Sub-scenario variable',
  },
};

export const scenarioScriptTexts = { ru: scriptRu, en: scriptEn };
export const scenarioStepsTexts = { ru: stepsRu, en: stepsEn };
