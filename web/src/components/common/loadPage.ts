// The code of pages, loaded once under a name (the page's path below src/), without React: the
// entry script asks for the first screen's code through it (routes/preload.ts) before React has
// arrived. lazyPage.ts renders a page whose code has arrived at once.
import type { ComponentType } from 'react';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type PageModule = { default: ComponentType<any> };

const arrived = new Map<string, PageModule>();
const asked = new Map<string, Promise<PageModule>>();

export function loadPage<M extends PageModule>(name: string, load: () => Promise<M>): Promise<M> {
  let pending = asked.get(name) as Promise<M> | undefined;
  if (!pending) {
    pending = load().then((m) => {
      arrived.set(name, m);
      return m;
    });
    pending.catch(() => asked.delete(name));
    asked.set(name, pending);
  }
  return pending;
}

// The code of a page that has arrived, or undefined.
export const arrivedPage = <M extends PageModule>(name: string) => arrived.get(name) as M | undefined;
