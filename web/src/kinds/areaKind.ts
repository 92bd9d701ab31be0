// The entry of a kind whose broker's screens sit in one area page: the area routed at its paths'
// root, its code asked for at start on every path below that root's first part (the kind's
// segment), its menu's entries each one of its paths, and its registration code.
import type { PageModule } from '../components/common/loadPage';
import type { BrokerKind, PageCode, RegistrationModule } from './kind';

type Path = (brokerName: string) => string;

// The names of a kind's path builders that take a broker's name alone.
type Screens<P> = { [K in keyof P]: P[K] extends Path ? K : never }[keyof P] & string;

export interface AreaKind<P extends { root: () => string }> {
  // The kind's name in the API, its chooser's label and its badge.
  kind: Pick<BrokerKind, 'type' | 'label' | 'icon'>;
  // The kind's path builders (`root` is the area's route pattern), the permission that shows the
  // area, and the screens of the broker's fold-out menu, in order: each is labelled with the text
  // `brokersArea.menu.<screen>` and leads to the path builder of that name.
  area: { paths: P; permission: string; menu: Screens<P>[] };
  // The kind's folder below pages/Brokers/, its area page and its registration code (`form.tsx`).
  code: { folder: string; page: () => Promise<PageModule>; form: () => Promise<RegistrationModule> };
}

export function areaKind<P extends { root: () => string }>({ kind, area, code }: AreaKind<P>): BrokerKind {
  const route = area.paths.root();
  const segment = route.split('/')[3];
  const page: PageCode = { name: `pages/Brokers/${code.folder}/${code.folder}Area`, load: code.page };
  return {
    ...kind,
    segment,
    area: { route, page, permission: area.permission },
    preload: { chunks: [[new RegExp(`^/ui/brokers/${segment}/`), [page]]] },
    menu: (name) =>
      area.menu.map((screen) => ({ label: `brokersArea.menu.${screen}`, to: (area.paths[screen] as Path)(name) })),
    registration: { name: `pages/Brokers/${code.folder}/form`, load: code.form },
  };
}
