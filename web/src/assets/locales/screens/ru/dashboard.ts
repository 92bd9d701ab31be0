// Texts of the dashboard: its four cards, the menus of their rows and the notices that follow.
// Texts of the dashboard: its four cards, the menus of their rows and the notices that follow.
export const dashboardTexts = {
  cards: {
    queues: 'Мои очереди',
    scenarios: 'Мои сценарии',
    templates: 'Мои шаблоны',
    collections: 'Мои коллекции',
  },
  toggle: 'Свернуть или развернуть',
  queues: {
    empty: 'Нет избранных очередей',
    send: 'Отправить сообщение',
    clear: 'Очистить сообщения',
    clearQuestion: 'Вы уверены, что хотите удалить сообщения топика {{topicName}}?',
    cleared: 'Сообщения {{topicName}} успешно очищены',
    remove: 'Удалить из избранного',
    removeQueue: 'Вы уверены, что хотите удалить очередь {{resourceName}} из избранного?',
    removeStream: 'Вы уверены, что хотите удалить поток {{resourceName}} из избранного?',
    removeTopic: 'Вы уверены, что хотите удалить топик {{resourceName}} из избранного?',
    removed: {
      stream: 'Поток удален из избранного',
      group: 'Группа удалена из избранного',
      address: 'Адрес удален из избранного',
      queue: 'Очередь удалена из избранного',
      topic: 'Топик удален из избранного',
    },
  },
  scenarios: { empty: 'Нет избранных сценариев' },
  templates: {
    empty: 'Нет избранных шаблонов',
    create: 'Создать шаблон',
    personal: 'Личные',
    active: 'Активные',
    shared: 'Общие',
    inactive: 'Неактивные',
    use: 'Использовать шаблон',
    share: 'Поделиться',
    copy: 'Скопировать',
    delete: 'Удалить шаблон',
    deleted: 'Шаблон успешно удалён',
    sharedWithMe: 'Шаблон, которым поделились',
  },
  collections: {
    empty: 'Нет избранных',
    noRequests: 'У данной коллекции нет запросов',
    send: 'Отправить запрос',
  },
};
