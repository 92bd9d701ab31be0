// The favorites of the queue brokers' lists and pages: a resource's state read with `isFavorite`,
// the toggle with its toast, the star column and the row menu's entry.
import { useTranslation } from 'react-i18next';
import { run, useOp, useWrite } from './queueApi';
import { FavoriteStar, type MenuAction } from './QueueParts';

type Rec = Record<string, unknown>;

export function useFavorite(brokerName: string, brokerType: string, type: string, resource: string) {
  const { t } = useTranslation();
  const q = useOp<boolean | { response?: boolean }>(
    ['isFavorite'],
    'isFavorite',
    { brokerName, brokerType, type, resourceName: resource },
    { enabled: resource !== '', refetchOnMount: 'always' },
  );
  const raw = q.data as unknown;
  const on =
    raw === true || (typeof raw === 'object' && raw !== null && (raw as { response?: boolean }).response === true);
  return { on, ...useFavoriteToggle(brokerName, brokerType, type, t) };
}

export function useFavoriteToggle(brokerName: string, brokerType: string, type: string, t: (k: string) => string) {
  const texts = type === 'ADDRESS' ? 'address' : 'queue';
  const toggle = useWrite(
    ({ name, on }: { name: string; on: boolean }) =>
      run(on ? 'addFavorite' : 'deleteFavorite', { brokerName, brokerType, type, resourceName: name }),
    {
      success: ({ on }) => t(`queueScreens.favorites.${texts}${on ? 'Added' : 'Removed'}`),
      invalidateAfter: ['useFavoriteBroker', 'isFavorite'],
    },
  );
  const flip = (name: string, on: boolean) => toggle.mutate({ name, on });
  return {
    toggle: flip,
    // The star column of a list whose rows carry their favorite flag under `flag`.
    column: (flag: string) => ({
      id: 'favorite',
      header: '',
      width: 1,
      sortable: false,
      cell: (r: Rec) => <FavoriteStar on={!!r[flag]} onToggle={() => flip(String(r.name), !r[flag])} />,
    }),
    // "Добавить в избранное" or "Удалить из избранного" of a row's menu.
    action: (r: Rec, flag: string): MenuAction => ({
      key: 'favorite',
      label: r[flag] ? t('queueScreens.removeFavorite') : t('queueScreens.addFavorite'),
      onClick: () => flip(String(r.name), !r[flag]),
    }),
  };
}
