import { useEffect, useMemo, useState } from 'react';
import { LiveConnection, type LiveConnectionOptions, type LiveState } from './LiveConnection';

// One live connection per view; disconnected when the view unmounts.
export function useLiveConnection(options: LiveConnectionOptions = {}) {
  const { endpoint, debug } = options;
  const connection = useMemo(
    () => new LiveConnection(options),
    // The connection is rebuilt only when its endpoint or debug switch changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [endpoint, debug],
  );
  const [state, setState] = useState<LiveState>(connection.state);
  useEffect(() => {
    setState(connection.state);
    const off = connection.onChange(setState);
    return () => {
      off();
      void connection.disconnect();
    };
  }, [connection]);
  return {
    ...state,
    connect: () => connection.connect(),
    disconnect: () => connection.disconnect(),
    subscribe: connection.subscribe.bind(connection),
    unsubscribe: connection.unsubscribe.bind(connection),
    send: connection.send.bind(connection),
  };
}
