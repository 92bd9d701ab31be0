// The mark of a step whose broker is disabled or gone.
import { WarningFilled } from '@ant-design/icons';
import { theme, Tooltip } from 'antd';
import { useTranslation } from 'react-i18next';

export function UnavailableMark() {
  const { t } = useTranslation();
  const { token } = theme.useToken();
  const text = t('scenarioSteps.common.unavailable');
  return (
    <Tooltip title={text}>
      <WarningFilled role="img" aria-label={text} style={{ color: token.colorError }} />
    </Tooltip>
  );
}
