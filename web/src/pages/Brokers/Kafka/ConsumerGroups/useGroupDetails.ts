// The details of a consumer group, read again on every opening of the group page or the reset
// dialog; both read the same cache entry, so a reading made by one shows in the other.
import { useQuery } from '@tanstack/react-query';
import { kafkaApi } from '../kafkaApi';

export const GROUP_QUERY = 'getConsumerGroup';

export function useGroupDetails(clusterName: string, id: string | undefined, open = true) {
  const query = useQuery({
    queryKey: [GROUP_QUERY, clusterName, id],
    queryFn: () => kafkaApi.group(clusterName, id ?? ''),
    enabled: open && !!id,
    staleTime: 0,
    refetchOnMount: 'always',
  });
  // Until this opening's answer arrives, an entry of an earlier opening is not shown.
  const loading = query.isFetching;
  return { details: loading ? undefined : query.data, loading };
}
