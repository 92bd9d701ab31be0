// The message-send sidebar of a topic, opened from the topic list and the topic page.
import { Drawer, Empty } from 'antd';
import { useTranslation } from 'react-i18next';
import { useDrawerZIndex } from '../../../../contexts/drawers';

export function SendMessageSlot({
  clusterName,
  topicName,
  onClose,
}: {
  clusterName: string;
  topicName: string | null;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const z = useDrawerZIndex(topicName !== null);
  void clusterName;
  return (
    <Drawer
      open={topicName !== null}
      zIndex={z}
      size={600}
      title={`${t('kafkaArea.topics.sendMessage')} ${topicName ?? ''}`}
      onClose={onClose}
    >
      <Empty description={t('screenPending', { title: t('kafkaArea.topics.sendMessage') })} />
    </Drawer>
  );
}
