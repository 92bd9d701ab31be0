// The NATS broker overview: the account review in three sections and the server settings tab.
import { Tabs, Tag } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import { GrayTag, NameValueTable } from '../../../components/BrokerScreens/Parts';
import { PermissionGate } from '../../../components/permissions/permissions';
import { formatSize, MISSING_VALUE } from '../../../lib/utils/format';
import { natsApi } from './natsApi';
import { limitText } from './natsLogic';
import { BrokerInfo } from '../../../components/BrokerScreens/BrokerInfo';

export default function NatsOverview() {
  const { t } = useTranslation();
  const { natsBrokerName: brokerName = '' } = useParams();
  const review = useQuery({ queryKey: ['useNatsBrokerReview', brokerName], queryFn: () => natsApi.review(brokerName) });
  const config = useQuery({ queryKey: ['useNatsBrokerConfig'], queryFn: () => natsApi.config(brokerName) });
  const r = review.data ?? {};
  const size = (v: unknown) => <GrayTag>{formatSize(v as number)}</GrayTag>;
  const limit = (v: unknown) => limitText(v, t('natsArea.review.unlimited'));
  return (
    <BrokerInfo
      title={t('natsArea.brokerTitle', { name: brokerName })}
      sections={[
        [
          { label: t('natsArea.review.consumers'), value: <GrayTag>{String(r.consumers ?? MISSING_VALUE)}</GrayTag> },
          { label: t('natsArea.review.streams'), value: <GrayTag>{String(r.streams ?? MISSING_VALUE)}</GrayTag> },
          {
            label: t('natsArea.review.domain'),
            value: <GrayTag>{r.domain ? String(r.domain) : MISSING_VALUE}</GrayTag>,
          },
          { label: t('natsArea.review.maxConsumers'), value: <GrayTag>{limit(r.maxConsumers)}</GrayTag> },
          { label: t('natsArea.review.maxStreams'), value: <GrayTag>{limit(r.maxStreams)}</GrayTag> },
          { label: t('natsArea.review.errors'), value: <Tag color="error">{String(r.errors ?? 0)}</Tag> },
        ],
        [
          { label: t('natsArea.review.maxMemory'), value: size(r.maxMemory) },
          { label: t('natsArea.review.maxStorage'), value: size(r.maxStorage) },
          { label: t('natsArea.review.memory'), value: size(r.memory) },
          { label: t('natsArea.review.storage'), value: size(r.storage) },
        ],
        [
          { label: t('natsArea.review.maxAckPending'), value: limit(r.maxAckPending) },
          { label: t('natsArea.review.memoryMaxStreamBytes'), value: limit(r.memoryMaxStreamBytes) },
          { label: t('natsArea.review.storageMaxStreamBytes'), value: limit(r.storageMaxStreamBytes) },
          { label: t('natsArea.review.total'), value: String(r.total ?? MISSING_VALUE) },
        ],
      ]}
    >
      <Tabs
        items={[
          {
            key: 'settings',
            label: t('natsArea.settings'),
            children: (
              <PermissionGate permission="canViewNatsBroker">
                <NameValueTable object={config.data} searchable loading={config.isFetching && !config.data} />
              </PermissionGate>
            ),
          },
        ]}
      />
    </BrokerInfo>
  );
}
