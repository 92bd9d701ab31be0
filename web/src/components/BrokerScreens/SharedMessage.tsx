// The dialog of a shared message: a link to a message opened in this window leaves a reference in
// the local storage ("sharedMessage"); the message table it belongs to reads it once, removes it,
// and shows the message it names.
import { Modal, Spin } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';

export function SharedMessageModal<R extends Record<string, string>, M>({
  cacheKey,
  matches,
  load,
  title,
  width,
  body,
  opensLoaded = false,
}: {
  cacheKey: string;
  // Whether the stored reference names a message of this table.
  matches: (ref: Record<string, string>) => ref is R;
  load: (ref: R) => Promise<M>;
  title: ReactNode;
  width: number;
  body: (message: M | undefined) => ReactNode;
  // The dialog opens once the message is read; a message that cannot be read opens nothing and
  // is not reported. Otherwise the dialog opens at once with a spinner and a failed read is
  // reported.
  opensLoaded?: boolean;
}) {
  const [ref] = useState<R | null>(() => {
    const raw = window.localStorage.getItem('sharedMessage');
    try {
      const stored = JSON.parse(raw ?? 'null') as Record<string, string> | null;
      return stored && matches(stored) ? stored : null;
    } catch {
      if (opensLoaded) window.localStorage.removeItem('sharedMessage');
      return null;
    }
  });
  const [open, setOpen] = useState(true);
  useEffect(() => {
    if (ref) window.localStorage.removeItem('sharedMessage');
  }, [ref]);
  const message = useQuery({
    queryKey: [cacheKey, ref],
    queryFn: () => load(ref!),
    enabled: !!ref,
    meta: opensLoaded ? { silent: true } : undefined,
  });
  if (!ref || (opensLoaded && !message.isSuccess)) return null;
  return (
    <Modal open={open} title={title} footer={null} width={width} onCancel={() => setOpen(false)} destroyOnHidden>
      {message.isLoading ? <Spin /> : body(message.data)}
    </Modal>
  );
}
