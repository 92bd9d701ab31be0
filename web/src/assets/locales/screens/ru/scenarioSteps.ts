// Texts of the scenario script editor and of the step contents inside the designer's task cards.
// Texts of the scenario script editor and of the step contents inside the designer's task cards.
export const scenarioScriptTexts = {
  rules: {
    method: 'Использование метода {{method}} запрещено',
    use: 'Использование {{name}} запрещено',
    package: 'Использование пакета {{package}} запрещено',
  },
};

export const scenarioStepsTexts = {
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
