// The settings tab: the topic's configuration, a default shown only where it differs.
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { DataTable, type DataColumn } from '../../../../components/common/DataTable';
import type { TopicConfig } from '../kafkaApi';
import { differsFromDefault } from './topicLogic';
import { useTopicConfigs } from './topicQueries';

const bold = (c: TopicConfig, text: string) => (differsFromDefault(c) ? <b>{text}</b> : text);

export default function TopicSettings() {
  const { t } = useTranslation();
  const { clusterName = '', topicName = '' } = useParams();
  const configs = useTopicConfigs(clusterName, topicName);
  const columns: DataColumn<TopicConfig>[] = [
    { id: 'name', header: t('kafkaArea.settings.key'), cell: (c) => bold(c, c.name) },
    { id: 'value', header: t('kafkaArea.settings.value'), cell: (c) => bold(c, c.value ?? '') },
    {
      id: 'defaultValue',
      header: t('kafkaArea.settings.defaultValue'),
      cell: (c) => (c.defaultValue !== c.value ? (c.defaultValue ?? '') : ''),
    },
  ];
  return (
    <DataTable<TopicConfig>
      rows={configs.data ?? []}
      columns={columns}
      rowKey={(c) => c.name}
      sortable
      loading={configs.isPending}
    />
  );
}
