// Undo and redo: snapshots of the whole graph, at most 100 held.
import type { Graph } from './model';

export const HISTORY_LIMIT = 100;

export class History {
  past: Graph[] = [];
  future: Graph[] = [];

  // Taken before a change; a new snapshot empties the redo list.
  take(snapshot: Graph): void {
    this.past.push(snapshot);
    if (this.past.length > HISTORY_LIMIT) this.past.shift();
    this.future = [];
  }

  // The state to restore, given the current one (kept for redo); undefined when there is none.
  undo(current: Graph): Graph | undefined {
    const previous = this.past.pop();
    if (previous) this.future.push(current);
    return previous;
  }

  redo(current: Graph): Graph | undefined {
    const next = this.future.pop();
    if (next) this.past.push(current);
    return next;
  }

  clear(): void {
    this.past = [];
    this.future = [];
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }
}

// The key decides: Control or Command with "z" (or the Cyrillic "я") undoes, with Shift redoes.
export function historyKey(e: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}): 'undo' | 'redo' | null {
  if (!e.ctrlKey && !e.metaKey) return null;
  const k = e.key.toLowerCase();
  if (k !== 'z' && k !== 'я') return null;
  return e.shiftKey ? 'redo' : 'undo';
}
