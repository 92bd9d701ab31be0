// Texts of the Schema Registry, Kafka Connect and ksqlDB screens.
const ru = {};
const en: typeof ru = {};
export const kafkaEcoTexts = { ru, en };
