// "Мои сценарии": the favorite scenarios as the scenario list's cards, ten at a time; the next ten
// are read once the body is scrolled to its very bottom.
import { ApartmentOutlined } from '@ant-design/icons';
import { useInfiniteQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { ScenarioCard } from '../Scenarios/List/ScenarioCard';
import { SCENARIOS_KEY, scenarioApi } from '../Scenarios/List/scenarioApi';
import { favoriteList, useFavorites } from './dashboardApi';
import { CardLoader, Counter, DashboardCard } from './DashboardCard';
import { favoriteNamed, wantsNextPage } from './dashboardLogic';

const PER_PAGE = 10;

export function FavoriteScenarios() {
  const { t } = useTranslation();
  const favorites = useFavorites();
  const pages = useInfiniteQuery({
    queryKey: [SCENARIOS_KEY, 'dashboard', PER_PAGE],
    queryFn: ({ pageParam }) => scenarioApi.list({ page: pageParam, perPage: PER_PAGE, onlyFavorites: true }),
    initialPageParam: 1,
    getNextPageParam: (last, all) => ((last.pageCount ?? 1) > all.length ? all.length + 1 : undefined),
    refetchOnMount: 'always',
  });
  const loaded = pages.data?.pages ?? [];
  const items = loaded.flatMap((p) => p.items ?? []);
  const shown = favoriteNamed(items, favoriteList(favorites), 'SCENARIO');
  return (
    <DashboardCard
      testId="dashboard-scenarios"
      icon={<ApartmentOutlined />}
      title={t('dashboard.cards.scenarios')}
      counters={<Counter loading={pages.isLoading || favorites.isLoading} value={shown.length} />}
      plainBody
      onBodyScroll={(e) => {
        const last = loaded[loaded.length - 1];
        if (wantsNextPage(e.currentTarget, loaded.length, last?.pageCount, pages.isFetchingNextPage))
          void pages.fetchNextPage();
      }}
    >
      {pages.isLoading ? (
        <CardLoader />
      ) : (
        <div className="vorn-dashboard-scenarios">
          {shown.map((s) => (
            <ScenarioCard key={s.id} scenario={s} layout="list" hideFavorite />
          ))}
          {pages.isFetchingNextPage && <CardLoader height={100} />}
        </div>
      )}
    </DashboardCard>
  );
}
