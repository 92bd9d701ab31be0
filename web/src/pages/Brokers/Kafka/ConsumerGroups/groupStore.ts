// Group details kept in the application store by cluster and group id, read again on every
// opening of the group page or the reset dialog.
import { useEffect, useState } from 'react';
import { consumerGroupsSlice, createAsyncAction, useAppSelector, useAppStore } from '../../../../redux/store';
import { kafkaApi, type ConsumerGroupDetails } from '../kafkaApi';

const detailsKey = (clusterName: string, id: string) => `${clusterName}/${id}`;

const fetchGroup = createAsyncAction('kafka/fetchConsumerGroup', async (dispatch, clusterName: string, id: string) => {
  const details = await kafkaApi.group(clusterName, id);
  dispatch(consumerGroupsSlice.actions.setDetails({ key: detailsKey(clusterName, id), details }));
  return details;
});

export function useGroupDetails(clusterName: string, id: string | undefined, open = true) {
  const store = useAppStore();
  const [loading, setLoading] = useState(false);
  const [revision, setRevision] = useState(0);
  const details = useAppSelector((s) =>
    id ? (s.consumerGroups.details[detailsKey(clusterName, id)] as ConsumerGroupDetails | undefined) : undefined,
  );
  useEffect(() => {
    if (!open || !id) return;
    let live = true;
    setLoading(true);
    fetchGroup(store, clusterName, id)
      .catch(() => undefined)
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [store, clusterName, id, open, revision]);
  // Until this opening's answer arrives, an entry of an earlier opening is not shown.
  return { details: loading ? undefined : details, loading, reload: () => setRevision((r) => r + 1) };
}
