// The Redis server overview: the review in four sections and one tab per configuration section.
import { Tabs, Tag } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { GrayTag, NameValueTable } from '../../../components/BrokerScreens/Parts';
import { BooleanCell } from '../../../components/common/cells';
import { PermissionGate } from '../../../components/permissions/permissions';
import i18n from '../../../lib/i18n';
import { formatDuration, formatSize, MISSING_VALUE, percentageColor } from '../../../lib/utils/format';
import { redisPaths } from './paths';
import { redisApi } from './redisApi';
import { BrokerInfo } from '../../../components/BrokerScreens/BrokerInfo';

const PERCENT_TAG = { red: 'error', yellow: 'warning', green: 'success' } as const;

export default function RedisOverview() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { redisBrokerName: brokerName = '', section = 'base' } = useParams();
  const review = useQuery({
    queryKey: ['useRedisBrokerReview', brokerName],
    queryFn: () => redisApi.review(brokerName),
  });
  const config = useQuery({ queryKey: ['useRedisBrokerConfig'], queryFn: () => redisApi.config(brokerName) });
  const r = review.data ?? {};
  const lang = i18n.language === 'en' ? 'en' : 'ru';
  const num = (v: unknown) => (v === null || v === undefined || v === '' ? NaN : Number(v));
  const dur = (v: unknown) => {
    const n = num(v);
    return Number.isFinite(n) ? formatDuration(n * 1000, lang) : MISSING_VALUE;
  };
  const text = (v: unknown) => (v === null || v === undefined || v === '' ? MISSING_VALUE : String(v));
  const percent = num(r.usedMemoryDataSetPerc);
  const sections = Object.keys(config.data ?? {});
  return (
    <BrokerInfo
      title={t('redisArea.brokerTitle', { name: brokerName })}
      sections={[
        [
          {
            label: t('redisArea.review.running'),
            value: (
              <BooleanCell
                value={
                  r.clusterEnabled === true ||
                  r.clusterEnabled === 'true' ||
                  r.clusterEnabled === 1 ||
                  r.clusterEnabled === '1'
                }
              />
            ),
          },
          { label: t('redisArea.review.id'), value: <GrayTag>{text(r.redisBuildId)}</GrayTag> },
          { label: t('redisArea.review.mode'), value: <GrayTag>{text(r.redisMode)}</GrayTag> },
          { label: t('redisArea.review.version'), value: <GrayTag>{text(r.redisVersion)}</GrayTag> },
          { label: t('redisArea.review.uptime'), value: dur(r.uptimeInSeconds) },
        ],
        [
          {
            label: t('redisArea.review.totalSystemMemory'),
            value: <GrayTag>{formatSize(num(r.totalSystemMemory))}</GrayTag>,
          },
          { label: t('redisArea.review.usedCpuSys'), value: dur(r.usedCpuSys) },
          { label: t('redisArea.review.usedCpuUser'), value: dur(r.usedCpuUser) },
          { label: t('redisArea.review.usedMemory'), value: <GrayTag>{formatSize(num(r.usedMemory))}</GrayTag> },
          {
            label: t('redisArea.review.usedMemoryDataSet'),
            value: <GrayTag>{formatSize(num(r.usedMemoryDataSet))}</GrayTag>,
          },
          {
            label: t('redisArea.review.usedMemoryDataSetPerc'),
            value: (
              <Tag color={Number.isFinite(percent) ? PERCENT_TAG[percentageColor(Math.trunc(percent))] : undefined}>
                {text(r.usedMemoryDataSetPerc)}
              </Tag>
            ),
          },
        ],
        [
          { label: t('redisArea.review.maxClients'), value: <GrayTag>{text(r.maxClients)}</GrayTag> },
          { label: t('redisArea.review.connectedClients'), value: <GrayTag>{text(r.connectedClients)}</GrayTag> },
        ],
        [
          { label: t('redisArea.review.expiredKeys'), value: <GrayTag>{text(r.expiredKeys)}</GrayTag> },
          { label: t('redisArea.review.errorStat'), value: <Tag color="error">{text(r.errorStat)}</Tag> },
        ],
      ]}
    >
      <Tabs
        activeKey={section}
        onChange={(key) =>
          navigate(
            key === 'base' ? redisPaths.broker(brokerName) + '/info' : `${redisPaths.broker(brokerName)}/info/${key}`,
          )
        }
        items={sections.map((name) => ({
          key: name,
          label: t(`redisArea.sections.${name}`, { defaultValue: name }),
          children: (
            <PermissionGate permission="canViewRedisBroker">
              <NameValueTable object={config.data?.[name]} />
            </PermissionGate>
          ),
        }))}
      />
    </BrokerInfo>
  );
}
