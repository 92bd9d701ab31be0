// The breadcrumbs of a broker's screen: the brokers page, the broker (a link to `brokerHref` when
// given) and the screen's own.
import { paths } from '../../routes/paths';

export interface Crumb {
  title: string;
  href?: string;
}

export const brokersCrumb = (t: (k: string) => string): Crumb => ({
  title: t('general.brokers'),
  href: paths.brokers(),
});

export const brokerCrumbs = (t: (k: string) => string, broker: string, brokerHref?: string, more: Crumb[] = []) => [
  brokersCrumb(t),
  { title: `${t('queueScreens.broker')} ${broker}`, href: brokerHref },
  ...more,
];
