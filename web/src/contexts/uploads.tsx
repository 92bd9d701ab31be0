// File uploads in progress, for the screens that send files to the backend.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export interface Upload {
  id: string;
  name: string;
  percent: number;
}

interface UploadsValue {
  uploads: Upload[];
  start(id: string, name: string): void;
  progress(id: string, percent: number): void;
  finish(id: string): void;
}

const UploadsContext = createContext<UploadsValue>({ uploads: [], start() {}, progress() {}, finish() {} });

export function UploadsProvider({ children }: { children: ReactNode }) {
  const [uploads, setUploads] = useState<Upload[]>([]);
  const start = useCallback((id: string, name: string) => setUploads((u) => [...u, { id, name, percent: 0 }]), []);
  const progress = useCallback(
    (id: string, percent: number) => setUploads((u) => u.map((x) => (x.id === id ? { ...x, percent } : x))),
    [],
  );
  const finish = useCallback((id: string) => setUploads((u) => u.filter((x) => x.id !== id)), []);
  const value = useMemo(() => ({ uploads, start, progress, finish }), [uploads, start, progress, finish]);
  return <UploadsContext.Provider value={value}>{children}</UploadsContext.Provider>;
}

export function useUploads() {
  return useContext(UploadsContext);
}
