// What the canvas's nodes and edges ask of the designer.
import { createContext, useContext } from 'react';
import type { Message } from './logic/validation';
import type { GatewayType, NodeData } from './logic/model';

export type EdgeTab = 'script' | 'condition' | 'error';

export interface DesignerActions {
  readOnly: boolean;
  errors: Record<string, Message[]>;
  highlightFrames: boolean;
  updateNode: (id: string, patch: Partial<NodeData>) => void;
  deleteNode: (id: string) => void;
  takeOut: (id: string) => void;
  switchGateway: (id: string, kind: GatewayType) => void;
  ungroup: (id: string) => void;
  openFrameSettings: (id: string) => void;
  openEdge: (id: string, tab?: EdgeTab) => void;
  frameMinSize: (id: string) => { width: number; height: number };
  hasChildren: (id: string) => boolean;
}

export const DesignerContext = createContext<DesignerActions | null>(null);

export function useDesigner(): DesignerActions {
  const ctx = useContext(DesignerContext);
  if (!ctx) throw new Error('outside the designer');
  return ctx;
}
