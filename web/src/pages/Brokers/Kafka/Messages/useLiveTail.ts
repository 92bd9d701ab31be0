// The live tail of a topic: one STOMP connection per tail. Once connected it subscribes to the
// reply destination, then asks for the tail; the reply names the destination of the records. The
// tail runs from its first frame: the backend sends it once the tail stands at the topic's ends,
// so every record sent from then on shows.
import { useCallback, useEffect, useRef, useState } from 'react';
import { LiveConnection } from '../../../../lib/stomp/LiveConnection';
import { liveRecord, readLiveReply, type LiveRequest, type TopicMessage } from './messageLogic';

export const LIVE_REPLY = '/user/queue/live/kafka';
export const LIVE_REQUEST = '/app/live/kafka';

// 'connecting' until the tail's first frame, 'running' after it.
export type TailState = 'idle' | 'connecting' | 'running';

export function useLiveTail(onRecord: (m: TopicMessage) => void) {
  const [state, setState] = useState<TailState>('idle');
  const [error, setError] = useState<string | null>(null);
  const conn = useRef<LiveConnection | null>(null);
  const destination = useRef<string | null>(null);
  const record = useRef(onRecord);
  record.current = onRecord;

  const stop = useCallback(() => {
    const c = conn.current;
    conn.current = null;
    if (c) {
      if (destination.current) c.unsubscribe(destination.current);
      c.unsubscribe(LIVE_REPLY);
      void c.disconnect();
    }
    destination.current = null;
    setState('idle');
  }, []);

  const start = useCallback(
    (request: LiveRequest) => {
      stop();
      setError(null);
      setState('connecting');
      const c = new LiveConnection();
      conn.current = c;
      let asked = false;
      const off = c.onChange((s) => {
        if (conn.current !== c) {
          off();
          return;
        }
        if (s.error) setError(s.error);
        if (!s.connected || asked) return;
        asked = true;
        c.subscribe(LIVE_REPLY, (frame) => {
          const reply = readLiveReply(frame.body);
          if ('error' in reply) {
            setError(reply.error);
            setState('running');
            return;
          }
          if (destination.current) c.unsubscribe(destination.current);
          destination.current = reply.topic;
          c.subscribe(reply.topic, (m) => {
            if (conn.current === c) setState('running');
            const item = liveRecord(m.body);
            if (item) record.current(item);
          });
        });
        c.send(LIVE_REQUEST, request);
      });
      c.connect();
    },
    [stop],
  );

  useEffect(() => stop, [stop]);
  return { state, error, start, stop };
}
