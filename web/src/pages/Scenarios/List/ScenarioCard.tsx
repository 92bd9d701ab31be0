// One scenario as a card: the favorite star, the name, the launch toggle and the action menu.
// Clicking the card opens the designer; the toggle and the menu act without opening it. The card
// holds the dialogs its menu opens, so any view of scenarios gets the whole set of actions.
import { CaretRightOutlined, LoadingOutlined, StarFilled } from '@ant-design/icons';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Button, Flex, Spin, Tooltip, Typography } from 'antd';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { NotOfferedNote } from '../../../components/common/NotOffered';
import { onDemand } from '../../../components/common/onDemand';
import { RowMenu, type RowMenuItem } from '../../../components/common/RowMenu';
import { useConfirm } from '../../../contexts/confirm';
import { isOffered } from '../../../lib/api/operation';
import { useFeatures } from '../../../lib/features';
import { toast } from '../../../lib/toast';
import { paths } from '../../../routes/paths';
import { FAVORITES_KEY, SCENARIOS_KEY, reported, scenarioApi, type Scenario } from './scenarioApi';
import './scenarioList.css';

export type ScenarioCardLayout = 'grid' | 'list';

export interface ScenarioCardProps {
  scenario: Scenario;
  // "list": a row 60 px high (the default); "grid": a card 125 px high.
  layout?: ScenarioCardLayout;
  // Hides the favorite star of a favorite scenario.
  hideFavorite?: boolean;
}

type Dialog = 'edit' | 'schedule' | 'share' | null;

// The card's dialogs load when one is first opened.
const EditScenarioDialog = onDemand(
  () => import('./ScenarioDialogs').then((m) => m.EditScenarioDialog),
  (p) => p.open,
);
const ScheduleListDialog = onDemand(
  () => import('./ScheduleDialogs').then((m) => m.ScheduleListDialog),
  (p) => p.open,
);
const ShareScenarioDialog = onDemand(
  () => import('./ShareScenarioDialog').then((m) => m.ShareScenarioDialog),
  (p) => p.open,
);

export function useScenarioRefresh() {
  const client = useQueryClient();
  return (favorites = false) =>
    Promise.all([
      client.invalidateQueries({ queryKey: [SCENARIOS_KEY] }),
      ...(favorites ? [client.invalidateQueries({ queryKey: [FAVORITES_KEY] })] : []),
    ]);
}

export function ScenarioCard({ scenario, layout = 'list', hideFavorite = false }: ScenarioCardProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const confirm = useConfirm();
  const features = useFeatures();
  const refresh = useScenarioRefresh();
  const [dialog, setDialog] = useState<Dialog>(null);
  const running = scenario.status === 'RUNNING';

  const toggle = useMutation({
    mutationFn: () => (running ? scenarioApi.stop(scenario.id) : scenarioApi.launch(scenario.id)),
    onSuccess: async () => {
      toast.success(t(running ? 'scenarioList.toasts.stopped' : 'scenarioList.toasts.launched'));
      await refresh();
    },
  });
  const copy = useMutation({
    mutationFn: () => scenarioApi.copy(scenario.id),
    onSuccess: async () => {
      toast.success(t('scenarioList.toasts.copied'));
      await refresh();
    },
  });
  const remove = useMutation({
    mutationFn: () => scenarioApi.remove(scenario.id),
    onSuccess: async () => {
      toast.success(t('scenarioList.toasts.deleted'));
      await refresh(true);
    },
  });
  const favorite = useMutation({
    mutationFn: (on: boolean) => scenarioApi.favorite(scenario, on),
    onSuccess: async (_a, on) => {
      toast.success(t(on ? 'scenarioList.toasts.favoriteAdded' : 'scenarioList.toasts.favoriteRemoved'));
      await refresh(true);
    },
  });

  const items: RowMenuItem[] = [
    ...(features.enabled('scenario.share')
      ? [{ key: 'share', label: t('scenarioList.menu.share'), onClick: () => setDialog('share') }]
      : []),
    // Schedules the backend may not offer: the item is then disabled with its note.
    isOffered('getAllScenarioSchedules')
      ? { key: 'schedule', label: t('scenarioList.menu.schedule'), onClick: () => setDialog('schedule') }
      : {
          key: 'schedule',
          disabled: true,
          label: (
            <Flex vertical>
              {t('scenarioList.menu.schedule')}
              <NotOfferedNote />
            </Flex>
          ),
          onClick: () => {},
        },
    { key: 'edit', label: t('scenarioList.menu.edit'), onClick: () => setDialog('edit') },
    {
      key: 'history',
      label: t('scenarioList.menu.history'),
      onClick: () => navigate(paths.scenarios.history(scenario.id), { state: { scenarioName: scenario.name } }),
    },
    {
      key: 'versions',
      label: t('scenarioList.menu.versions'),
      onClick: () => navigate(paths.scenarios.versions(scenario.id)),
    },
    {
      key: 'copy',
      label: t('scenarioList.menu.copy'),
      onClick: () =>
        confirm(t('scenarioList.confirmCopy', { name: scenario.name }), () => copy.mutateAsync().catch(reported)),
    },
    scenario.isFavorite
      ? {
          key: 'favorite',
          label: t('scenarioList.menu.removeFavorite'),
          onClick: () => favorite.mutate(false),
        }
      : { key: 'favorite', label: t('scenarioList.menu.addFavorite'), onClick: () => favorite.mutate(true) },
    {
      key: 'remove',
      label: t('scenarioList.menu.remove'),
      danger: true,
      onClick: () =>
        confirm(t('scenarioList.confirmDelete', { name: scenario.name }), () => remove.mutateAsync().catch(reported)),
    },
  ];

  return (
    <>
      <div
        className={`vorn-scenario-card vorn-scenario-card--${layout}`}
        role="button"
        tabIndex={0}
        aria-label={scenario.name}
        data-scenario-id={scenario.id}
        data-status={scenario.status}
        onClick={() => navigate(paths.scenarios.scenario(scenario.id))}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && e.target === e.currentTarget) navigate(paths.scenarios.scenario(scenario.id));
        }}
      >
        <div className="vorn-scenario-card__title">
          {scenario.isFavorite && !hideFavorite && (
            <StarFilled className="vorn-scenario-card__star" aria-label={t('scenarioList.list.favorite')} />
          )}
          <Typography.Text className="vorn-scenario-card__name" ellipsis={{ tooltip: scenario.name }}>
            {scenario.name}
          </Typography.Text>
        </div>
        <div className="vorn-scenario-card__actions">
          <Tooltip title={t(running ? 'scenarioList.list.stop' : 'scenarioList.list.launch')}>
            <Button
              shape="circle"
              size="small"
              aria-label={t(running ? 'scenarioList.list.stop' : 'scenarioList.list.launch')}
              loading={toggle.isPending}
              onClick={(e) => {
                e.stopPropagation();
                toggle.mutate();
              }}
              icon={
                running ? (
                  <span className="vorn-scenario-card__stop">
                    <Spin indicator={<LoadingOutlined spin />} size="small" />
                    <span className="vorn-scenario-card__stop-square" />
                  </span>
                ) : (
                  <CaretRightOutlined />
                )
              }
            />
          </Tooltip>
          <RowMenu items={items} label={t('scenarioList.list.menu')} />
        </div>
      </div>
      {dialog === 'edit' && <EditScenarioDialog open scenario={scenario} onClose={() => setDialog(null)} />}
      {dialog === 'schedule' && <ScheduleListDialog open scenario={scenario} onClose={() => setDialog(null)} />}
      {dialog === 'share' && <ShareScenarioDialog open scenario={scenario} onClose={() => setDialog(null)} />}
    </>
  );
}

export default ScenarioCard;
