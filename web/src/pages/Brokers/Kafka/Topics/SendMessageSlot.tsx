// The message-send sidebar of a topic, opened from the topic list and the topic page.
import { SendMessagePanel } from '../Messages/SendMessage';

export function SendMessageSlot({
  clusterName,
  topicName,
  onClose,
}: {
  clusterName: string;
  topicName: string | null;
  onClose(): void;
}) {
  return <SendMessagePanel open={topicName !== null} cluster={clusterName} topic={topicName ?? ''} onClose={onClose} />;
}
