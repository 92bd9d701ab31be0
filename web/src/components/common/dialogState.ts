// What a dialog or side panel is given and keeps: whether it is open and how it closes, fields
// that start again each time it opens, and its confirmation.
import { useEffect, useState } from 'react';

export interface Closable {
  open: boolean;
  onClose: () => void;
}

// A field that takes `initial` again each time the dialog opens (and when `initial` changes while
// it is open); `initial` is compared by identity, so an object is best a constant.
export function useOpenedState<T>(open: boolean, initial: T) {
  const [value, setValue] = useState(initial);
  useEffect(() => {
    if (open) setValue(initial);
  }, [open, initial]);
  return [value, setValue] as const;
}

// The confirmation: busy while its work runs, closed once the work has succeeded; a failed work
// leaves the dialog open and busy no longer, its error passed on to the caller.
export function useBusyConfirm(onClose: () => void) {
  const [busy, setBusy] = useState(false);
  const confirm = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      onClose();
    } finally {
      setBusy(false);
    }
  };
  return { busy, confirm };
}
