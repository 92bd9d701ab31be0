// A stream broker's overview: the heading with the brokers page's crumb, the review's sections and
// what follows them (the configuration's tabs).
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../common/PageHeading';
import { brokersCrumb } from './crumbs';
import { InfoSections, type LabelledValue } from './Parts';

export function BrokerInfo({
  title,
  sections,
  children,
}: {
  title: string;
  sections: LabelledValue[][];
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className="vorn-broker-screen">
      <PageHeading title={title} breadcrumbs={[brokersCrumb(t)]} maxBreadcrumbs={1} />
      <InfoSections sections={sections} />
      {children}
    </div>
  );
}
