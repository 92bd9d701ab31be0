// A dialog's confirmation: busy while its work runs, closed once the work has succeeded; a failed
// work leaves the dialog open and busy no longer, its error passed on to the caller.
import { useState } from 'react';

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
