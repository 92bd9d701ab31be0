// The note beside a control whose operation the backend does not offer: the control is shown
// disabled and this says why.
import { InfoCircleOutlined } from '@ant-design/icons';
import { Typography } from 'antd';
import { useTranslation } from 'react-i18next';

export function NotOfferedNote() {
  const { t } = useTranslation();
  return (
    <Typography.Text type="secondary" data-testid="not-offered">
      <InfoCircleOutlined /> {t('notOffered')}
    </Typography.Text>
  );
}
