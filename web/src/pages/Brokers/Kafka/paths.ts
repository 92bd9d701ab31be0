// The addresses of a Kafka cluster's screens. Each builder defaults its parameters to the route
// parameters of the same names (see routes/paths.ts).
import { pathValue as p, type PathArg as Arg } from '../../../routes/paths';

const kafka = (clusterName?: Arg) => `/ui/brokers/kafka/${p(clusterName, 'clusterName')}`;

export const kafkaPaths = {
  cluster: kafka,
  brokers: (c?: Arg) => `${kafka(c)}/brokers`,
  broker: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}`,
  brokerMetrics: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}/metrics`,
  brokerConfigs: (c?: Arg, brokerId?: Arg) => `${kafka(c)}/brokers/${p(brokerId, 'brokerId')}/configs`,
  consumerGroups: (c?: Arg) => `${kafka(c)}/consumer-groups`,
  consumerGroup: (c?: Arg, consumerGroupID?: Arg) =>
    `${kafka(c)}/consumer-groups/${p(consumerGroupID, 'consumerGroupID')}`,
  topics: (c?: Arg) => `${kafka(c)}/all-topics`,
  topic: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}`,
  topicMessages: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}/messages`,
  topicTemplates: (c?: Arg, topicName?: Arg) => `${kafka(c)}/all-topics/${p(topicName, 'topicName')}/templates`,
  ksqldb: (c?: Arg) => `${kafka(c)}/ksqldb`,
  ksqlQueries: (c?: Arg) => `${kafka(c)}/ksqldb/queries`,
  ksqlQuery: (c?: Arg, queryId?: Arg) => `${kafka(c)}/ksqldb/queries/${p(queryId, 'queryId')}`,
  ksqlTables: (c?: Arg) => `${kafka(c)}/ksqldb/tables`,
  ksqlTable: (c?: Arg, tableName?: Arg) => `${kafka(c)}/ksqldb/tables/${p(tableName, 'tableName')}`,
  ksqlStreams: (c?: Arg) => `${kafka(c)}/ksqldb/streams`,
  ksqlStream: (c?: Arg, streamName?: Arg) => `${kafka(c)}/ksqldb/streams/${p(streamName, 'streamName')}`,
  schemaRegistry: (c?: Arg) => `${kafka(c)}/schema-registry`,
  subject: (c?: Arg, subject?: Arg) => `${kafka(c)}/schema-registry/${p(subject, 'subject')}`,
  kafkaConnect: (c?: Arg) => `${kafka(c)}/kafka-connect`,
  connector: (c?: Arg, connectorName?: Arg) => `${kafka(c)}/kafka-connect/${p(connectorName, 'connectorName')}`,
};
