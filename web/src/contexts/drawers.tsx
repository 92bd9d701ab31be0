// Drawer registry: each opening drawer takes the next stacking order, from 1000 by 100.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';

export const DRAWER_BASE_Z = 1000;
export const DRAWER_Z_STEP = 100;

export class DrawerStack {
  private readonly open: string[] = [];
  register(id: string): number {
    if (!this.open.includes(id)) this.open.push(id);
    return DRAWER_BASE_Z + DRAWER_Z_STEP * this.open.indexOf(id);
  }
  unregister(id: string) {
    const i = this.open.indexOf(id);
    if (i >= 0) this.open.splice(i, 1);
  }
}

const DrawerContext = createContext<DrawerStack>(new DrawerStack());

export function DrawerRegistryProvider({ children }: { children: ReactNode }) {
  const stack = useRef(new DrawerStack());
  return <DrawerContext.Provider value={stack.current}>{children}</DrawerContext.Provider>;
}

let nextId = 0;

// The stacking order of a drawer while it is open.
export function useDrawerZIndex(open: boolean): number {
  const stack = useContext(DrawerContext);
  const id = useRef(`drawer-${++nextId}`);
  const [z, setZ] = useState(DRAWER_BASE_Z);
  useEffect(() => {
    if (!open) return;
    setZ(stack.register(id.current));
    const current = id.current;
    return () => stack.unregister(current);
  }, [open, stack]);
  return z;
}
