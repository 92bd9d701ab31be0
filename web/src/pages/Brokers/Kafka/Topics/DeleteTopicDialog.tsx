// The topic deletion dialog: a topic that holds messages is deleted only while the box
// "delete a topic that holds messages" stays ticked.
import { Checkbox, Modal } from 'antd';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { kafkaApi } from '../kafkaApi';
import { TOPIC_QUERIES } from './topicQueries';

export function DeleteTopicDialog({
  clusterName,
  topicName,
  hasMessages,
  onClose,
  onDeleted,
}: {
  clusterName: string;
  topicName: string | null;
  hasMessages: boolean;
  onClose(): void;
  onDeleted(): void;
}) {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(true);
  useEffect(() => setTicked(true), [topicName]);
  const remove = useApiMutation((name: string) => kafkaApi.deleteTopic(clusterName, name), [TOPIC_QUERIES.list], {
    onSuccess: (_d, name) => {
      toast.success(t('kafkaArea.deleteDialog.deleted', { topicName: name }));
      onClose();
      onDeleted();
    },
  });
  return (
    <Modal
      open={topicName !== null}
      title={t('kafkaArea.deleteDialog.header')}
      okText={t('action.confirm')}
      cancelText={t('action.cancel')}
      okButtonProps={{ danger: true, disabled: hasMessages && !ticked }}
      confirmLoading={remove.isPending}
      onOk={() => topicName && remove.mutate(topicName)}
      onCancel={onClose}
      destroyOnHidden
    >
      <p>
        {t('kafkaArea.deleteDialog.text')}
        <b>{topicName}</b>?
      </p>
      {hasMessages && (
        <Checkbox checked={ticked} onChange={(e) => setTicked(e.target.checked)}>
          {t('kafkaArea.deleteDialog.withMessages')}
        </Checkbox>
      )}
    </Modal>
  );
}
