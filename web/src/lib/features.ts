// Feature switches: named switches with the states "off", "on", "web-only" and "desktop-only".
import { createContext, createElement, useContext, useState, type ReactNode } from 'react';
import { isDesktop } from './shell/bridge';

export type SwitchState = 'off' | 'on' | 'web-only' | 'desktop-only';
export type SwitchTree = { [name: string]: SwitchState | SwitchTree };

export const DEFAULT_SWITCHES: SwitchTree = {
  scenario: { share: 'web-only' },
  broker: { shareMessage: 'web-only', shareTemplate: 'web-only' },
  management: { groups: 'web-only' },
  userInfo: { profile: 'web-only' },
  auth: { rolesCheck: 'web-only' },
  rest: { shareCollections: 'web-only' },
};

export function isSwitchEnabled(state: unknown, desktop: boolean): boolean {
  return state === 'on' || (state === 'web-only' && !desktop) || (state === 'desktop-only' && desktop);
}

export function switchAt(tree: SwitchTree, path: string): unknown {
  return path
    .split('.')
    .reduce<unknown>((node, key) => (node && typeof node === 'object' ? (node as SwitchTree)[key] : undefined), tree);
}

export function withSwitch(tree: SwitchTree, path: string, state: SwitchState): SwitchTree {
  const [head, ...rest] = path.split('.');
  if (rest.length === 0) return { ...tree, [head]: state };
  const child = tree[head];
  return { ...tree, [head]: withSwitch(typeof child === 'object' ? child : {}, rest.join('.'), state) };
}

interface FeatureContextValue {
  enabled(path: string): boolean;
  set(path: string, state: SwitchState): void;
}

const FeatureContext = createContext<FeatureContextValue>({
  enabled: (path) => isSwitchEnabled(switchAt(DEFAULT_SWITCHES, path), isDesktop()),
  set: () => {},
});

export function FeatureProvider({
  children,
  initial = DEFAULT_SWITCHES,
}: {
  children: ReactNode;
  initial?: SwitchTree;
}) {
  const [tree, setTree] = useState(initial);
  const value: FeatureContextValue = {
    enabled: (path) => isSwitchEnabled(switchAt(tree, path), isDesktop()),
    set: (path, state) => setTree((t) => withSwitch(t, path, state)),
  };
  return createElement(FeatureContext.Provider, { value }, children);
}

export function useFeature(path: string): boolean {
  return useContext(FeatureContext).enabled(path);
}

export function useFeatures(): FeatureContextValue {
  return useContext(FeatureContext);
}
