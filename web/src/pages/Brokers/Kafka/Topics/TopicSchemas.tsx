// The schemas tab: the key and value schemas the topic uses from the Schema Registry.
import { useQuery } from '@tanstack/react-query';
import { Button, Collapse, Spin, Tag, Typography } from 'antd';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router';
import { CodeViewer } from '../../../../components/common/CodeEditor/CodeEditor';
import { Tile, TileSection } from '../../../../components/common/Tiles';
import { useKafkaCluster } from '../../../../contexts/kafkaCluster';
import { kafkaPaths } from '../paths';
import { kafkaApi, type TopicSchemas as Schemas } from '../kafkaApi';

type Schema = NonNullable<Schemas['schemaKey']>;

function SchemaPanel({
  clusterName,
  topicName,
  part,
  schema,
}: {
  clusterName: string;
  topicName: string;
  part: 'key' | 'value';
  schema: Schema;
}) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const subject = kafkaPaths.subject(clusterName, `${topicName}-${part}`);
  return (
    <>
      <TileSection>
        <Tile label={t('kafkaArea.schemas.version')}>
          <Tag>{schema.version ?? '—'}</Tag>
        </Tile>
        <Tile label={t('kafkaArea.schemas.type')}>
          <Tag>{schema.schemaType ?? '—'}</Tag>
        </Tile>
        <Tile label={t('kafkaArea.schemas.name')}>
          <Link to={`${subject}/structure`}>{`${topicName} ${part}`}</Link>
        </Tile>
        <Tile label={t('kafkaArea.schemas.id')}>{schema.schemaId ?? '—'}</Tile>
      </TileSection>
      <Button
        size="small"
        style={{ marginBottom: 8 }}
        onClick={() => navigate(`${subject}?version=${schema.version ?? ''}`)}
      >
        {t('kafkaArea.schemas.update')}
      </Button>
      <CodeViewer value={schema.schema ?? ''} schemaType={schema.schemaType} height={300} />
    </>
  );
}

export default function TopicSchemas() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const { schemaRegistryConfigured } = useKafkaCluster();
  // Without a Schema Registry the topic uses none of its schemas.
  const schemas = useQuery({
    enabled: schemaRegistryConfigured,
    queryKey: ['kafkaTopicSchemas', clusterName, topicName],
    queryFn: () => kafkaApi.topicSchemas(clusterName, topicName),
    staleTime: 0,
  });
  if (schemaRegistryConfigured && schemas.isPending) return <Spin />;
  const { schemaKey, schemaValue } = schemas.data ?? {};
  if (!schemaKey && !schemaValue) return <Typography.Text>{t('kafkaArea.schemas.none')}</Typography.Text>;
  const panel = (part: 'key' | 'value', schema: Schema | undefined) => ({
    key: part,
    label: t(part === 'key' ? 'kafkaArea.schemas.key' : 'kafkaArea.schemas.value'),
    collapsible: schema ? undefined : ('disabled' as const),
    children: schema && <SchemaPanel clusterName={clusterName} topicName={topicName} part={part} schema={schema} />,
  });
  return (
    <Collapse
      defaultActiveKey={[schemaKey ? 'key' : 'value']}
      items={[panel('key', schemaKey), panel('value', schemaValue)]}
    />
  );
}
