// A panel or dialog whose code loads the first time it opens: until then it renders nothing and its
// chunk stays out of the screen's start. Once opened it stays mounted, so that it closes as before.
import { lazy, Suspense, useState, type ComponentType } from 'react';

export function onDemand<P extends object>(
  load: () => Promise<ComponentType<P>>,
  isOpen: (props: P) => boolean,
): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() }));
  return function OnDemand(props: P) {
    const open = isOpen(props);
    const [opened, setOpened] = useState(open);
    if (open && !opened) setOpened(true);
    if (!open && !opened) return null;
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  };
}
