// A small toast bus: anything may raise a toast; the frame's ToastHost shows them.
export type ToastKind = 'success' | 'error' | 'loading' | 'info';

export interface ToastMessage {
  kind: ToastKind;
  key: string;
  title?: string;
  text?: string;
  duration?: number;
}

type Listener = (message: ToastMessage | { close: string }) => void;
const listeners = new Set<Listener>();
let counter = 0;

function emit(message: ToastMessage | { close: string }) {
  listeners.forEach((l) => l(message));
}

function show(kind: ToastKind, title: string | undefined, text?: string, key?: string, duration?: number) {
  const k = key ?? `toast-${++counter}`;
  emit({ kind, key: k, title, text, duration });
  return k;
}

export const toast = {
  success: (text: string, title?: string, key?: string) => show('success', title, text, key),
  error: (title: string, text?: string, key?: string) => show('error', title, text, key),
  info: (title: string, text?: string, key?: string) => show('info', title, text, key),
  loading: (title: string, text?: string, key?: string) => show('loading', title, text, key, 0),
  close: (key: string) => emit({ close: key }),
  subscribe(listener: Listener) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};
