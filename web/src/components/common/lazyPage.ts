// A page's code as a lazy component. A page whose code has already arrived (asked for at start by
// routes/preload.ts, or shown before) renders at once, where React.lazy alone would first show the
// loading placeholder: React then holds the content back for a moment, which a screen nested
// several levels deep would pay at every level.
import { lazy } from 'react';
import { arrivedPage, loadPage, type PageModule } from './loadPage';

export function lazyPage<M extends PageModule>(name: string, load: () => Promise<M>) {
  return lazy(() => {
    const m = arrivedPage<M>(name);
    // A thenable that answers while it is asked: React takes the page without suspending.
    return m ? ({ then: (done: (m: M) => void) => done(m) } as unknown as Promise<M>) : loadPage(name, load);
  });
}
