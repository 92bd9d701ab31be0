// The code of pages, loaded once under a name (the page's path below src/). A page whose code has
// already arrived (asked for at start by routes/preload.ts, or shown before) renders at once,
// where React.lazy alone would first show the loading placeholder: React then holds the content
// back for a moment, which a screen nested several levels deep would pay at every level.
import { lazy, type ComponentType } from 'react';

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

export function lazyPage<M extends PageModule>(name: string, load: () => Promise<M>) {
  return lazy(() => {
    const m = arrived.get(name) as M | undefined;
    // A thenable that answers while it is asked: React takes the page without suspending.
    return m ? ({ then: (done: (m: M) => void) => done(m) } as unknown as Promise<M>) : loadPage(name, load);
  });
}
