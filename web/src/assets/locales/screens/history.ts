// Texts of the notification and action sub-types, in both languages. A table row per sub-type:
// its title and its message (notifications) or its title and personal comment (actions); the
// administrator wording of an action names the acting user in front of the personal one.

type Row = [ru: string, ruText: string, en: string, enText: string];

export const NOTIFICATION_SUBTYPES: Record<string, Row> = {
  MESSAGE_SHARED: [
    'С вами поделились сообщением',
    'Пользователь <0>{{login}}</0> поделился <1>сообщением</1> с вами. {{comment}}',
    'A message was shared with you',
    'User <0>{{login}}</0> shared a <1>message</1> with you. {{comment}}',
  ],
  TEMPLATE_SHARED: [
    'С вами поделились шаблоном',
    'Пользователь <0>{{login}}</0> поделился с вами шаблоном с именем {{templateName}} для {{topicName}} в брокере {{clusterName}}. {{comment}}',
    'A template was shared with you',
    'User <0>{{login}}</0> shared the template {{templateName}} for {{topicName}} of the broker {{clusterName}} with you. {{comment}}',
  ],
  TEMPLATES_SHARED: [
    'С вами поделились шаблономи',
    'Пользователь <0>{{login}}</0> поделился с вами шаблономи с именами {{templateNames}}. {{comment}}',
    'Templates were shared with you',
    'User <0>{{login}}</0> shared the templates {{templateNames}} with you. {{comment}}',
  ],
  COLLECTION_SHARED: [
    'С вами поделились коллекцией',
    'Пользователь <0>{{login}}</0> поделился с вами коллекцией {{collectionName}}. {{comment}}',
    'A collection was shared with you',
    'User <0>{{login}}</0> shared the collection {{collectionName}} with you. {{comment}}',
  ],
  COLLECTION_SEND: [
    'С вами поделились коллекцией',
    'Вы поделились коллекцией {{collectionName}} с пользователем {{recipientLogin}}. {{comment}}',
    'A collection was shared',
    'You shared the collection {{collectionName}} with the user {{recipientLogin}}. {{comment}}',
  ],
  HTTP_REQUEST_SHARED: [
    'С вами поделились запросом',
    'Пользователь <0>{{login}}</0> поделился с вами запросом {{requestName}}. {{comment}}',
    'A request was shared with you',
    'User <0>{{login}}</0> shared the request {{requestName}} with you. {{comment}}',
  ],
  CREDENTIALS_SHARED: [
    'С вами поделились соединением',
    'Пользователь <0>{{login}}</0> поделился с вами соединением {{credentialName}}. {{comment}}',
    'A connection was shared with you',
    'User <0>{{login}}</0> shared the connection {{credentialName}} with you. {{comment}}',
  ],
  SCENARIO_SHARED: [
    'С вами поделились сценарием',
    'Пользователь <0>{{login}}</0> поделился с вами сценарием {{scenario}}. {{comment}}',
    'A scenario was shared with you',
    'User <0>{{login}}</0> shared the scenario {{scenario}} with you. {{comment}}',
  ],
  NEW_BROKER_CREATED: [
    'Добавлен новый брокер',
    'Брокер с именем {{clusterName}} был добавлен на панель управления пользователем <0>{{login}}</0>. Заходите и проверьте это!',
    'A new broker was added',
    'The broker {{clusterName}} was added to the control panel by the user <0>{{login}}</0>. Come and have a look!',
  ],
  BROKER_STATUS_CHANGED: [
    'Статус брокера изменился',
    'Статус брокера {{brokerName}}({{brokerType}}) был изменён на {{status}}',
    'The broker status changed',
    'The status of the broker {{brokerName}}({{brokerType}}) changed to {{status}}',
  ],
  BROKER_AUTO_DISABLED: [
    'Брокер автоматически отключён',
    'Брокер {{brokerName}}({{brokerType}}) был автоматически отключен',
    'The broker was disabled automatically',
    'The broker {{brokerName}}({{brokerType}}) was disabled automatically',
  ],
  TOPIC_ANALYSIS_FINISHED: [
    'Анализ топика завершен',
    'Анализ топика {{topicName}} в кластере {{clusterName}} успешно завершен. Теперь вы можете это проверить!',
    'Topic analysis finished',
    'The analysis of the topic {{topicName}} in the cluster {{clusterName}} finished. You can look at it now!',
  ],
  SCENARIO_STARTED: [
    'Сценарий запущен',
    'Сценарий {{scenarioName}} был запущен',
    'Scenario started',
    'The scenario {{scenarioName}} was started',
  ],
  SCENARIO_DONE: [
    'Сценарий успешно завершен',
    'Сценарий {{scenarioName}} был успешно завершен',
    'Scenario finished',
    'The scenario {{scenarioName}} finished successfully',
  ],
  SCENARIO_CANCELED: [
    'Сценарий отменён',
    'Сценарий {{scenarioName}} был отменен',
    'Scenario canceled',
    'The scenario {{scenarioName}} was canceled',
  ],
  SCENARIO_TIMEOUT: [
    'Время выполнения сценария превышено',
    'Сценарий {{scenarioName}} был завершен, так как было превышено время выполнения сценария.',
    'Scenario timed out',
    'The scenario {{scenarioName}} was ended because it ran out of time.',
  ],
  SCENARIO_FAILED: [
    'Сценарий завершился с ошибкой',
    'Сценарий {{scenarioName}} завершился c ошибкой. Ошибка: {{errors}}.',
    'Scenario failed',
    'The scenario {{scenarioName}} failed. Error: {{errors}}.',
  ],
  SCENARIO_CLEANED: [
    'Сценарий очищен',
    'Сценарий {{scenarioName}} был очищен. Причина: {{reasons}}.',
    'Scenario cleaned',
    'The scenario {{scenarioName}} was cleaned. Reason: {{reasons}}.',
  ],
  ETCD_KEY_UPDATED: [
    'Обновление ключа',
    'Ключ {{keyName}} обновили. ETCD: {{brokerName}}',
    'Key updated',
    'The key {{keyName}} was updated. ETCD: {{brokerName}}',
  ],
  ETCD_KEY_DELETED: [
    'Удаление ключа',
    'Ключ {{keyName}} удалили. ETCD: {{brokerName}}',
    'Key deleted',
    'The key {{keyName}} was deleted. ETCD: {{brokerName}}',
  ],
  MESSAGES_SENT: [
    'Сообщения отправлены',
    'Сообщения отправлены. {{comment}}',
    'Messages sent',
    'The messages were sent. {{comment}}',
  ],
  MESSAGES_FAILED: [
    'Сообщения не отправлены',
    'Сообщения не удалось отправить. {{comment}}',
    'Messages not sent',
    'The messages could not be sent. {{comment}}',
  ],
};

// Actions: [title ru, comment ru, title en, comment en].
export const ACTION_SUBTYPES: Record<string, Row> = {
  ADD_SCENARIO: [
    'Создание сценария',
    'Вы создали сценарий {{scenarioName}}',
    'Scenario created',
    'You created the scenario {{scenarioName}}',
  ],
  ADD_SCENARIO_SCHEDULE: [
    'Создание расписания сценария',
    'Вы добавили расписание сценарию {{scenarioName}}',
    'Scenario schedule added',
    'You added a schedule to the scenario {{scenarioName}}',
  ],
  ARTEMIS_CLOSE_CONNECTION: [
    'Закрытие соединения',
    'Вы закрыли соединение {{connectionId}}. Брокер: {{brokerName}}',
    'Connection closed',
    'You closed the connection {{connectionId}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_CLOSE_CONSUMER: [
    'Закрытие потребителя',
    'Вы закрыли потребителя {{consumerId}}. Брокер: {{brokerName}}',
    'Consumer closed',
    'You closed the consumer {{consumerId}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_CLOSE_SESSION: [
    'Закрытие сессии',
    'Вы закрыли сессию {{sessionId}}. Брокер: {{brokerName}}',
    'Session closed',
    'You closed the session {{sessionId}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_CREATE_ADDRESS: [
    'Создание адреса',
    'Вы создали адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address created',
    'You created the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_CREATE_QUEUE: [
    'Создание очереди',
    'Вы создали очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue created',
    'You created the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_DELETE_ADDRESS: [
    'Удаление адреса',
    'Вы удалили адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address deleted',
    'You deleted the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_DELETE_QUEUE: [
    'Удаление очереди',
    'Вы удалили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue deleted',
    'You deleted the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_DISABLE_QUEUE: [
    'Отключение очереди',
    'Вы отключили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue disabled',
    'You disabled the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_ENABLE_QUEUE: [
    'Включение очереди',
    'Вы включили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue enabled',
    'You enabled the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_PAUSE_ADDRESS: [
    'Приостановка адреса',
    'Вы приостановили адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address paused',
    'You paused the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_PAUSE_QUEUE: [
    'Приостановка очереди',
    'Вы приостановили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue paused',
    'You paused the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_PURGE_ADDRESS: [
    'Очистка адреса',
    'Вы очистили адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address purged',
    'You purged the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_PURGE_QUEUE: [
    'Очистка очереди',
    'Вы очистили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue purged',
    'You purged the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_RESUME_ADDRESS: [
    'Возобновление адреса',
    'Вы возобновили адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address resumed',
    'You resumed the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_RESUME_QUEUE: [
    'Возобновление очереди',
    'Вы возобновили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue resumed',
    'You resumed the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_UPDATE_ADDRESS: [
    'Изменение адреса',
    'Вы изменили адрес {{addressName}}. Брокер: {{brokerName}}',
    'Address changed',
    'You changed the address {{addressName}}. Broker: {{brokerName}}',
  ],
  ARTEMIS_UPDATE_QUEUE: [
    'Изменение очереди',
    'Вы изменили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue changed',
    'You changed the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  COPY_BROKER: [
    'Копирование брокера',
    'Вы скопировали брокера {{brokerName}}',
    'Broker copied',
    'You copied the broker {{brokerName}}',
  ],
  CREATE_BROKER: [
    'Создание брокера',
    'Вы создали нового брокера {{brokerName}}',
    'Broker created',
    'You created the new broker {{brokerName}}',
  ],
  CREATE_COLLECTION: [
    'Создание коллекции',
    'Вы создали коллекцию {{collectionName}}',
    'Collection created',
    'You created the collection {{collectionName}}',
  ],
  CREATE_TEMPLATE: [
    'Создание шаблона',
    'Вы создали новый шаблон {{templateName}}. Топик: {{queueName}}. Брокер: {{brokerName}}',
    'Template created',
    'You created the new template {{templateName}}. Topic: {{queueName}}. Broker: {{brokerName}}',
  ],
  COPY_TEMPLATE: [
    'Копирование шаблона',
    'Вы скопировали шаблон в {{templateName}}. Топик: {{queueName}}. Брокер: {{brokerName}}',
    'Template copied',
    'You copied a template into {{templateName}}. Topic: {{queueName}}. Broker: {{brokerName}}',
  ],
  DELETE_BROKER: [
    'Удаление брокера',
    'Вы удалили брокера {{brokerName}}',
    'Broker deleted',
    'You deleted the broker {{brokerName}}',
  ],
  DELETE_COLLECTION: [
    'Удаление коллекции',
    'Вы удалили коллекцию {{collectionName}}',
    'Collection deleted',
    'You deleted the collection {{collectionName}}',
  ],
  DELETE_SCENARIO: [
    'Удаление сценария',
    'Вы удалили сценарий {{scenarioName}}',
    'Scenario deleted',
    'You deleted the scenario {{scenarioName}}',
  ],
  DELETE_SCENARIO_SCHEDULE: [
    'Удаление расписания сценария',
    'Вы удалили расписание сценария {{scenarioName}}',
    'Scenario schedule deleted',
    'You deleted the schedule of the scenario {{scenarioName}}',
  ],
  DELETE_TEMPLATE: [
    'Удаление шаблона',
    'Вы удалили шаблон {{id}}',
    'Template deleted',
    'You deleted the template {{id}}',
  ],
  DISABLE_BROKER: [
    'Отключение брокера',
    'Вы отключили брокера {{brokerName}}',
    'Broker disabled',
    'You disabled the broker {{brokerName}}',
  ],
  ENABLE_BROKER: [
    'Включение брокера',
    'Вы включили брокера {{brokerName}}',
    'Broker enabled',
    'You enabled the broker {{brokerName}}',
  ],
  ETCD_CREATE_KEY: [
    'Создание ключа',
    'Вы создали ключ {{keyName}}. ETCD: {{brokerName}}',
    'Key created',
    'You created the key {{keyName}}. ETCD: {{brokerName}}',
  ],
  ETCD_CREATE_WATCHER: [
    'Создание наблюдателя',
    'Вы создали наблюдателя {{keyName}}. ETCD: {{brokerName}}',
    'Watcher created',
    'You created the watcher {{keyName}}. ETCD: {{brokerName}}',
  ],
  ETCD_DELETE_KEY: [
    'Удаление ключа',
    'Вы удалили ключ {{keyName}}. ETCD: {{brokerName}}',
    'Key deleted',
    'You deleted the key {{keyName}}. ETCD: {{brokerName}}',
  ],
  ETCD_DELETE_WATCHER: [
    'Удаление наблюдателя',
    'Вы удалили наблюдателя {{keyName}}. ETCD: {{brokerName}}',
    'Watcher deleted',
    'You deleted the watcher {{keyName}}. ETCD: {{brokerName}}',
  ],
  ETCD_UPDATE_KEY: [
    'Изменение ключа',
    'Вы изменили ключ {{keyName}}. ETCD: {{brokerName}}',
    'Key changed',
    'You changed the key {{keyName}}. ETCD: {{brokerName}}',
  ],
  ETCD_UPDATE_WATCHER: [
    'Изменение наблюдателя',
    'Вы изменили наблюдателя {{keyName}}. ETCD: {{brokerName}}',
    'Watcher changed',
    'You changed the watcher {{keyName}}. ETCD: {{brokerName}}',
  ],
  EXPORT_COLLECTION: [
    'Экспорт коллекции',
    'Вы экспортировали коллекцию {{collectionName}}',
    'Collection exported',
    'You exported the collection {{collectionName}}',
  ],
  IMPORT_COLLECTION: [
    'Импорт коллекции',
    'Вы импортировали коллекцию {{collectionName}}',
    'Collection imported',
    'You imported the collection {{collectionName}}',
  ],
  KAFKA_ANALYZE_TOPIC: [
    'Анализ топика',
    'Вы запустили анализ топика {{topicName}}. Брокер: {{brokerName}}',
    'Topic analysis',
    'You started the analysis of the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_CANCEL_TOPIC_ANALYSIS: [
    'Отмена анализа топика',
    'Вы отменили анализ топика {{topicName}}. Брокер: {{brokerName}}',
    'Topic analysis canceled',
    'You canceled the analysis of the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_CHANGE_REPLICATION_FACTOR: [
    'Изменение фактора репликации',
    'Вы изменили фактор репликации топика {{topicName}}. Брокер: {{brokerName}}',
    'Replication factor changed',
    'You changed the replication factor of the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_CLONE_TOPIC: [
    'Клонирование топика',
    'Вы клонировали топик {{topicName}}. Брокер: {{brokerName}}',
    'Topic cloned',
    'You cloned the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_CREATE_TOPIC: [
    'Создание топика',
    'Вы создали топик {{topicName}}. Брокер: {{brokerName}}',
    'Topic created',
    'You created the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_DELETE_MESSAGES: [
    'Удаление сообщений',
    'Вы удалили сообщения топика {{topicName}}. Брокер: {{brokerName}}',
    'Messages deleted',
    'You deleted the messages of the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_DELETE_TOPIC: [
    'Удаление топика',
    'Вы удалили топик {{topicName}}. Брокер: {{brokerName}}',
    'Topic deleted',
    'You deleted the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_INCREASE_TOPIC_PARTITIONS: [
    'Увеличение числа партиций',
    'Вы увеличили число партиций топика {{topicName}}. Брокер: {{brokerName}}',
    'Partitions increased',
    'You increased the partitions of the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_RECREATE_TOPIC: [
    'Пересоздание топика',
    'Вы пересоздали топик {{topicName}}. Брокер: {{brokerName}}',
    'Topic recreated',
    'You recreated the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  KAFKA_UPDATE_TOPIC: [
    'Изменение топика',
    'Вы изменили топик {{topicName}}. Брокер: {{brokerName}}',
    'Topic changed',
    'You changed the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  LAUNCH_SCENARIO: [
    'Запуск сценария',
    'Вы запустили сценарий {{scenarioName}}',
    'Scenario launched',
    'You launched the scenario {{scenarioName}}',
  ],
  LAUNCH_SCENARIO_SCHEDULE: [
    'Запуск расписания сценария',
    'Вы запустили расписание сценария {{scenarioName}}',
    'Scenario schedule launched',
    'You launched the schedule of the scenario {{scenarioName}}',
  ],
  NATS_CREATE_STREAM: [
    'Создание потока',
    'Вы создали поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream created',
    'You created the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  NATS_DELETE_STREAM: [
    'Удаление потока',
    'Вы удалили поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream deleted',
    'You deleted the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  NATS_PURGE_STREAM: [
    'Очистка потока',
    'Вы очистили поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream purged',
    'You purged the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  RABBITMQ_ADD_EXCHANGE: [
    'Создание обменника',
    'Вы создали обменник {{exchangeName}}. Брокер: {{brokerName}}',
    'Exchange created',
    'You created the exchange {{exchangeName}}. Broker: {{brokerName}}',
  ],
  RABBITMQ_CREATE_QUEUE: [
    'Создание очереди',
    'Вы создали очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue created',
    'You created the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  RABBITMQ_DELETE_EXCHANGE: [
    'Удаление обменника',
    'Вы удалили обменник {{exchangeName}}. Брокер: {{brokerName}}',
    'Exchange deleted',
    'You deleted the exchange {{exchangeName}}. Broker: {{brokerName}}',
  ],
  RABBITMQ_DELETE_QUEUE: [
    'Удаление очереди',
    'Вы удалили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue deleted',
    'You deleted the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  RABBITMQ_PURGE_QUEUE: [
    'Очистка очереди',
    'Вы очистили очередь {{queueName}}. Брокер: {{brokerName}}',
    'Queue purged',
    'You purged the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_CREATE_CONSUMER: [
    'Создание потребителя',
    'Вы создали потребителя {{consumerName}}. Брокер: {{brokerName}}',
    'Consumer created',
    'You created the consumer {{consumerName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_CREATE_GROUP: [
    'Создание группы',
    'Вы создали группу {{groupName}}. Брокер: {{brokerName}}',
    'Group created',
    'You created the group {{groupName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_CREATE_STREAM: [
    'Создание потока',
    'Вы создали поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream created',
    'You created the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_DELETE_CONSUMER: [
    'Удаление потребителя',
    'Вы удалили потребителя {{consumerName}}. Брокер: {{brokerName}}',
    'Consumer deleted',
    'You deleted the consumer {{consumerName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_DELETE_GROUP: [
    'Удаление группы',
    'Вы удалили группу {{groupName}}. Брокер: {{brokerName}}',
    'Group deleted',
    'You deleted the group {{groupName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_DELETE_STREAM: [
    'Удаление потока',
    'Вы удалили поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream deleted',
    'You deleted the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  REDISMQ_UPDATE_STREAM: [
    'Изменение потока',
    'Вы изменили поток {{streamName}}. Брокер: {{brokerName}}',
    'Stream changed',
    'You changed the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  REDIS_CREATE_KEY: [
    'Создание ключа',
    'Вы создали ключ {{keyName}}. Брокер: {{brokerName}}',
    'Key created',
    'You created the key {{keyName}}. Broker: {{brokerName}}',
  ],
  REDIS_DELETE_KEY: [
    'Удаление ключа',
    'Вы удалили ключ {{keyName}}. Брокер: {{brokerName}}',
    'Key deleted',
    'You deleted the key {{keyName}}. Broker: {{brokerName}}',
  ],
  REDIS_UPDATE_KEY: [
    'Изменение ключа',
    'Вы изменили ключ {{keyName}}. Брокер: {{brokerName}}',
    'Key changed',
    'You changed the key {{keyName}}. Broker: {{brokerName}}',
  ],
  SCENARIO_SHARED: [
    'Отправка сценария',
    'Вы поделились сценарием {{scenarioName}}',
    'Scenario shared',
    'You shared the scenario {{scenarioName}}',
  ],
  SEND_ARTEMIS_MESSAGE: [
    'Отправка сообщения',
    'Вы отправили сообщение в очередь {{queueName}}. Брокер: {{brokerName}}',
    'Message sent',
    'You sent a message to the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  SEND_COLLECTION: [
    'Отправка коллекции',
    'Вы отправили коллекцию {{collectionName}}',
    'Collection sent',
    'You sent the collection {{collectionName}}',
  ],
  SEND_FEEDBACK: [
    'Отправка отзыва',
    'Вы отправили отзыв. Оценка: {{rating}}. Комментарий: {{comment}}',
    'Feedback sent',
    'You sent feedback. Rating: {{rating}}. Comment: {{comment}}',
  ],
  SEND_KAFKA_MESSAGE: [
    'Отправка сообщения',
    'Вы отправили сообщение в топик {{topicName}}. Брокер: {{brokerName}}',
    'Message sent',
    'You sent a message to the topic {{topicName}}. Broker: {{brokerName}}',
  ],
  SEND_NATS_MESSAGE: [
    'Отправка сообщения',
    'Вы отправили сообщение в поток {{streamName}}. Брокер: {{brokerName}}',
    'Message sent',
    'You sent a message to the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  SEND_RABBIT_MESSAGE: [
    'Отправка сообщения',
    'Вы отправили сообщение в очередь {{queueName}}. Брокер: {{brokerName}}',
    'Message sent',
    'You sent a message to the queue {{queueName}}. Broker: {{brokerName}}',
  ],
  SEND_REDIS_MESSAGE: [
    'Отправка сообщения',
    'Вы отправили сообщение в поток {{streamName}}. Брокер: {{brokerName}}',
    'Message sent',
    'You sent a message to the stream {{streamName}}. Broker: {{brokerName}}',
  ],
  SHARE_COLLECTION: [
    'Отправка коллекции',
    'Вы поделились коллекцией {{collectionName}}',
    'Collection shared',
    'You shared the collection {{collectionName}}',
  ],
  SHARE_CREDENTIALS: [
    'Отправка соединения',
    'Вы поделились соединением {{credentialName}}',
    'Connection shared',
    'You shared the connection {{credentialName}}',
  ],
  SHARE_MESSAGES: [
    'Отправка сообщения',
    'Вы поделились <0>сообщением</0> с пользователем {{logins}}',
    'Message shared',
    'You shared a <0>message</0> with the user {{logins}}',
  ],
  SHARE_TEMPLATE: [
    'Отправка шаблона',
    'Вы поделились шаблоном {{id}}',
    'Template shared',
    'You shared the template {{id}}',
  ],
  SHARE_TEMPLATES_WITH_USER: [
    'Отправка шаблонов',
    'Вы поделились шаблонами с пользователем {{login}}',
    'Templates shared',
    'You shared templates with the user {{login}}',
  ],
  STOP_SCENARIO: [
    'Остановка сценария',
    'Вы остановили сценарий {{scenarioName}}',
    'Scenario stopped',
    'You stopped the scenario {{scenarioName}}',
  ],
  STOP_SCENARIO_SCHEDULE: [
    'Остановка расписания сценария',
    'Вы остановили расписание сценария {{scenarioName}}',
    'Scenario schedule stopped',
    'You stopped the schedule of the scenario {{scenarioName}}',
  ],
  UPDATE_BROKER: [
    'Изменение брокера',
    'Вы изменили брокера {{brokerName}}',
    'Broker changed',
    'You changed the broker {{brokerName}}',
  ],
  UPDATE_COLLECTION: [
    'Изменение коллекции',
    'Вы изменили коллекцию {{collectionName}}',
    'Collection changed',
    'You changed the collection {{collectionName}}',
  ],
  UPDATE_PARAMETERS: [
    'Обновление глобальных параметров',
    'Вы обновили глобальные параметры: {{parametersKeys}}',
    'Global parameters updated',
    'You updated the global parameters: {{parametersKeys}}',
  ],
  UPDATE_PROFILE: ['Изменение профиля', 'Вы изменили профиль', 'Profile changed', 'You changed your profile'],
  UPDATE_SCENARIO: [
    'Изменение сценария',
    'Вы изменили сценарий {{scenarioName}}',
    'Scenario changed',
    'You changed the scenario {{scenarioName}}',
  ],
  UPDATE_SCENARIO_SCHEDULE: [
    'Изменение расписания сценария',
    'Вы изменили расписание сценария {{scenarioName}}',
    'Scenario schedule changed',
    'You changed the schedule of the scenario {{scenarioName}}',
  ],
  UPDATE_TEMPLATE: [
    'Изменение шаблона',
    'Вы изменили шаблон {{id}}',
    'Template changed',
    'You changed the template {{id}}',
  ],
};

// The plural wording of SHARE_MESSAGES for more than one login.
export const SHARE_MESSAGES_MANY = {
  ru: 'Вы поделились <0>сообщением</0> с пользователями: {{logins}}',
  en: 'You shared a <0>message</0> with the users: {{logins}}',
};

function table(rows: Record<string, Row>, lang: 'ru' | 'en', admin: boolean) {
  const out: Record<string, { title: string; message: string; commentAdmin?: string }> = {};
  for (const [name, [ru, ruText, en, enText]] of Object.entries(rows)) {
    const message = lang === 'ru' ? ruText : enText;
    out[name] = { title: lang === 'ru' ? ru : en, message };
    if (admin) out[name].commentAdmin = `${lang === 'ru' ? 'Пользователь' : 'User'} {{login}}: ${message}`;
  }
  return out;
}

export const historyTexts = (lang: 'ru' | 'en') => ({
  notificationSubTypes: table(NOTIFICATION_SUBTYPES, lang, false),
  actionSubTypes: {
    ...table(ACTION_SUBTYPES, lang, true),
    SHARE_MESSAGES_MANY: { title: '', message: SHARE_MESSAGES_MANY[lang] },
  },
});
