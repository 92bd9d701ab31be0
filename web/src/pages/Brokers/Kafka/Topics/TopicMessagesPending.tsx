import { Empty } from 'antd';
import { useTranslation } from 'react-i18next';

// The messages tab until its screen joins the topic page.
export default function TopicMessagesPending() {
  const { t } = useTranslation();
  return <Empty description={t('screenPending', { title: t('kafkaArea.topic.tabs.messages') })} />;
}
