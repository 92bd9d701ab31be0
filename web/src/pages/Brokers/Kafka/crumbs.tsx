// Breadcrumbs of the Kafka screens: "Брокеры", the cluster, then the area where there is one.
import type { TFunction } from 'i18next';
import { Link } from 'react-router';
import { paths } from '../../../routes/paths';
import { kafkaPaths } from './paths';

export function clusterCrumbs(t: TFunction, clusterName: string, area?: { label: string; to: string }) {
  return [
    { title: <Link to={paths.brokers()}>{t('kafkaArea.brokers')}</Link> },
    { title: <Link to={kafkaPaths.cluster(clusterName)}>{`${t('kafkaArea.brokerPrefix')}${clusterName}`}</Link> },
    ...(area ? [{ title: <Link to={area.to}>{area.label}</Link> }] : []),
  ];
}
