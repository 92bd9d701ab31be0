import { paramTexts, paramValidation } from './screens/ru/params';
import { brokerScreenTexts, paramEditorTexts } from './screens/ru/brokerScreens';
import { restTexts } from './screens/ru/rest';
import { scenarioDesignerTexts } from './screens/ru/scenarioDesigner';
import { screenTexts } from './screens/ru/texts';
import { kindTexts } from '../../kinds/texts.ru';
import { stepFormTexts } from './screens/ru/scenarioStepForms';
import { scenarioMonitoringTexts } from './screens/ru/scenarioMonitoring';
import { dashboardTexts } from './screens/ru/dashboard';
import { scenarioListTexts } from './screens/ru/scenarioList';
import { scenarioScriptTexts, scenarioStepsTexts } from './screens/ru/scenarioSteps';

const translation = {
  ...screenTexts,
  ...stepFormTexts,
  ...kindTexts,
  general: {
    dashboard: 'Рабочий стол',
    scenarios: 'Сценарии',
    rest: 'REST',
    brokers: 'Брокеры',
    management: 'Управление',
  },
  vornVersion: 'VoRn v',
  theme: 'Тема',
  themeDark: 'Тёмная тема',
  themeLight: 'Светлая тема',
  language: 'Язык',
  languages: { ru: 'Русский', en: 'English' },
  notifications: {
    label: 'Уведомления',
    new: 'Новое уведомление',
    columns: { date: 'Дата', sender: 'Отправитель', type: 'Тип', subType: 'Событие' },
  },
  globalParams: { label: 'Глобальные параметры' },
  feedback: { label: 'Обратная связь' },
  profile: { goTo: 'Перейти в профиль' },
  faq: 'FAQ',
  action: {
    openLogsFolder: 'Открыть папку с логами',
    confirm: 'Подтвердить',
    cancel: 'Отмена',
    confirmAction: 'Подтверждение действия',
    formatCode: 'Отформатировать код',
    remove: 'Удалить',
    save: 'Сохранить',
    collapseSidebar: 'Свернуть меню',
    expandSidebar: 'Развернуть меню',
  },
  search: 'Поиск',
  sizeBytes: 'байт',
  common: {
    all: 'Все',
    users: 'Пользователи',
    templates: 'Шаблоны',
    favorites: 'Избранное',
    nothingFound: 'Ничего не найдено',
    active: 'Активные',
    inactive: 'Неактивные',
    yes: 'Да',
    no: 'Нет',
  },
  favoriteSearch: {
    subtype: {
      NOT_FOUND_MESSAGE: 'Хотите поискать сообщение по слову "{{searchName}}" в вашем <1>избранном</1>?',
      CONFIRM_MESSAGE: 'Искать сообщения по слову "{{searchMessage}}"?',
      SEARCH: 'Искать {{searchMessage}}',
    },
  },
  anErrorOccured: 'Произошла ошибка',
  // The title of a failed request's notice: its status code and the status in words.
  httpStatus: {
    400: 'Неверный запрос',
    401: 'Требуется вход',
    403: 'Доступ запрещён',
    404: 'Не найдено',
    405: 'Метод не поддерживается',
    408: 'Время ожидания истекло',
    409: 'Конфликт',
    413: 'Слишком большой запрос',
    422: 'Запрос не может быть обработан',
    429: 'Слишком много запросов',
    500: 'Ошибка сервера',
    501: 'Не реализовано',
    502: 'Ошибка шлюза',
    503: 'Сервис недоступен',
    504: 'Шлюз не дождался ответа',
    other: 'Ошибка',
  },
  notOffered: 'Функция не поддерживается',
  success: 'Успех',
  error: 'Ошибка',
  copiedSuccessfully: 'Скопировано!',
  reloadPage: 'Перезагрузить страницу',
  errorPrefix: 'Ошибка: ',
  goBackToDashboard: 'Назад на Рабочий стол',
  serverResponseStatus: {
    forbidden: {
      title: 'У вас нет необходимых прав для доступа к странице',
      subtitle: 'Попробуйте сменить учетную запись или обратитесь к администратору за получением доступа',
    },
    accessDenied: {
      title: 'У вас нет необходимых прав для доступа к приложению',
      logout: 'Назад к авторизации',
    },
    notFound: { title: 'Страница не найдена' },
  },
  defaultTableEmptyMessage: 'Нет данных для отображения',
  pager: {
    previous: 'Предыдущая',
    next: 'Следующая',
    show: 'Показать',
    goToPage: 'Перейти к странице',
    page: 'Страница',
    of: 'из',
  },
  update: {
    checking: 'Проверка обновлений...',
    upToDate: 'У вас установлена последняя версия',
    checkError: 'Ошибка проверки обновлений',
    available: 'Доступно обновление!',
    expand: 'Развернуть',
    collapse: 'Свернуть',
    releaseDate: 'Дата релиза',
    releaseNotes: 'Описание',
    defaultDescription: 'Включает улучшения производительности и исправления ошибок.',
    download: 'Скачать',
    downloading: 'Загрузка обновления...',
    downloadComplete: 'Загрузка завершена',
    installingAndRestarting: 'Обновление установлено. Приложение будет перезапущено...',
    downloadError: 'Ошибка загрузки обновления',
    noUpdates: 'Нет доступных обновлений',
  },
  unsavedChangesLeaveConfirmationMessage:
    'У вас есть несохраненные изменения.\n Вы уверены, что хотите покинуть страницу?',
  cannotEditInReadOnlyEditorMessage: 'Невозможно редактировать в режиме только для чтения',
  topics: {
    templates: {
      title: 'Шаблоны',
      createNew: 'Создать новый',
      selectCreated: 'Выбрать созданный',
      name: 'Название шаблона',
      searchPlaceholder: 'Поиск по названию',
      created: 'Шаблон создан',
      unsavedConfirm: 'У вас есть несохраненные изменения. Вы уверены, что хотите выбрать другой шаблон?',
    },
  },
  dropzone: {
    hint: 'Перетащите файлы сюда или нажмите для выбора',
    typeFeedback: 'Тип файла должен быть .jpeg,.jpg,.png или .mp4, .avi, .webm',
    typeOpenapi: 'Тип файла должен быть .json или .yaml',
    typeJson: 'Тип файла должен быть .json',
    typeExcel: 'Тип файла должен быть .xlsx или .xls',
    tooLarge: 'Файл слишком большой. Максимальный размер для {{type}} — {{size}}.',
    tooSmall: 'Файл меньше, чем {{size}}',
    tooMany: 'Слишком много файлов. Максимально доступное количество: ',
  },
  paramTooltip: {
    path: 'Переменная пути',
    query: 'Переменная запроса',
    local: 'Локальная',
    globalRef: 'Ссылается на глобальный параметр',
    notDefined: 'Параметр не определен',
    globalNotFound: 'Глобальный параметр не найден',
    open: 'Переменные запроса',
  },
  templateParams: paramTexts,
  restArea: restTexts,
  scenarioDesigner: scenarioDesignerTexts,
  brokerScreens: brokerScreenTexts,
  paramEditor: paramEditorTexts,
  dashboard: dashboardTexts,
  scenarioList: scenarioListTexts,
  scenarioMonitoring: scenarioMonitoringTexts,
  scenarioScript: scenarioScriptTexts,
  scenarioSteps: scenarioStepsTexts,
  seasonSwitch: 'Новогоднее оформление',
  time: {
    millisecond: { one: 'миллисекунда' },
  },
};

const actions = {
  recentActionsLabel: 'Последние действия',
};

const validation = {
  ...paramValidation,
  requiredField: 'Обязательное поле',
  json: 'Недопустимый объект JSON',
};

export default { translation, actions, validation };
