// "Поделиться": the shared dialog that picks users, sending the scenario with its resources.
import { useTranslation } from 'react-i18next';
import { ShareWithUsersModal } from '../../../components/Templates/TemplatesList';
import { toast } from '../../../lib/toast';
import { scenarioApi, type ScenarioDialogProps } from './scenarioApi';

export function ShareScenarioDialog({ open, scenario, onClose }: ScenarioDialogProps) {
  const { t } = useTranslation();
  return (
    <ShareWithUsersModal
      open={open}
      title={t('scenarioList.share.title')}
      onClose={onClose}
      onShare={async (users, comment) => {
        await scenarioApi.share(scenario.id, users, comment, true);
        toast.success(t('scenarioList.toasts.shared'));
      }}
    />
  );
}
