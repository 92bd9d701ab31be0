// The favorite star of a topic: a 20 px cell in the list (an outline star only while the
// pointer is over it), a small link-style button on the topic page.
import { StarFilled, StarOutlined } from '@ant-design/icons';
import { Button } from 'antd';
import { useTranslation } from 'react-i18next';
import { useApiMutation } from '../../../../lib/api/queryClient';
import { toast } from '../../../../lib/toast';
import { FAVORITE_QUERIES, kafkaApi } from '../kafkaApi';

export function useFavoriteToggle(clusterName: string) {
  const { t } = useTranslation();
  return useApiMutation(
    (v: { topicName: string; on: boolean }) => kafkaApi.setFavorite(clusterName, v.topicName, v.on),
    FAVORITE_QUERIES,
    {
      onSuccess: (_d, { on }) =>
        toast.success(t(on ? 'kafkaArea.topics.favoriteAdded' : 'kafkaArea.topics.favoriteRemoved')),
    },
  );
}

export function FavoriteStar({
  clusterName,
  topicName,
  favorite,
  variant = 'cell',
}: {
  clusterName: string;
  topicName: string;
  favorite: boolean;
  variant?: 'cell' | 'button';
}) {
  const { t } = useTranslation();
  const toggle = useFavoriteToggle(clusterName);
  const title = t(favorite ? 'kafkaArea.topics.removeFavorite' : 'kafkaArea.topics.addFavorite');
  const click = (e: React.MouseEvent) => {
    e.stopPropagation();
    if (!toggle.isPending) toggle.mutate({ topicName, on: !favorite });
  };
  if (variant === 'button') {
    return (
      <Button
        type="link"
        size="small"
        title={title}
        aria-label={title}
        icon={favorite ? <StarFilled style={{ color: '#fadb14' }} /> : <StarOutlined />}
        onClick={click}
      />
    );
  }
  return (
    <span className="vorn-fav-cell" role="button" title={title} aria-label={title} onClick={click}>
      {favorite ? <StarFilled style={{ color: '#fadb14' }} /> : <StarOutlined className="vorn-fav-outline" />}
    </span>
  );
}
