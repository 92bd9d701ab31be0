// Panel sizes remembered by layout name while the interface runs.
import { useState } from 'react';

const layouts = new Map<string, unknown>();

export function rememberedLayout<T>(name: string, fallback: T): T {
  return (layouts.get(name) as T | undefined) ?? fallback;
}

export function rememberLayout<T>(name: string, value: T): void {
  layouts.set(name, value);
}

// The sizes of a split layout: the remembered ones (or the defaults) and their setter.
export function useLayout<T>(name: string, fallback: T): [T, (value: T) => void] {
  const [value, setValue] = useState<T>(() => rememberedLayout(name, fallback));
  return [
    value,
    (next: T) => {
      rememberLayout(name, next);
      setValue(next);
    },
  ];
}

// Pixel sizes of a split layout as percentages of their sum.
export function percents(sizes: number[]): string[] {
  const total = sizes.reduce((a, b) => a + b, 0);
  return total > 0 ? sizes.map((s) => `${(s / total) * 100}%`) : sizes.map(() => '');
}
