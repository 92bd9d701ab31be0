import { Empty } from 'antd';
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../../components/common/PageHeading';

// Stands at the routes whose screens are not built yet.
export default function ScreenPlaceholder({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <>
      <PageHeading title={t(titleKey)} />
      <Empty description={t('screenPending', { title: t(titleKey) })} />
    </>
  );
}
