import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LiveConnection, RECONNECT_DELAY_MS } from './LiveConnection';

// A stand-in for the backend's "/streams" endpoint: refuses sockets while down, answers CONNECT
// with CONNECTED while up, and records the frames it receives.
class FakeServer {
  up = false;
  sockets: FakeSocket[] = [];
  frames: string[] = [];
  factory = () => new FakeSocket(this) as unknown as WebSocket;
}

class FakeSocket {
  readyState = 0;
  protocol = 'v12.stomp';
  binaryType = 'arraybuffer';
  onopen: ((e: unknown) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;

  constructor(private readonly server: FakeServer) {
    server.sockets.push(this);
    setTimeout(() => {
      if (server.up) {
        this.readyState = 1;
        this.onopen?.({});
      } else {
        this.readyState = 3;
        this.onerror?.({});
        this.onclose?.({ code: 1006, reason: '', wasClean: false });
      }
    }, 0);
  }

  send(data: string) {
    this.server.frames.push(data);
    if (data.startsWith('CONNECT') || data.startsWith('STOMP')) {
      setTimeout(() => this.onmessage?.({ data: 'CONNECTED\nversion:1.2\nheart-beat:0,0\n\n\0' }), 0);
    }
    const receipt = /\nreceipt:([^\n]+)/.exec(data);
    if (receipt) setTimeout(() => this.onmessage?.({ data: `RECEIPT\nreceipt-id:${receipt[1]}\n\n\0` }), 0);
  }

  close() {
    this.drop(1000);
  }

  drop(code = 1006) {
    if (this.readyState === 3) return;
    this.readyState = 3;
    setTimeout(() => this.onclose?.({ code, reason: '', wasClean: code === 1000 }), 0);
  }
}

async function stop(live: LiveConnection) {
  const done = live.disconnect();
  await vi.advanceTimersByTimeAsync(10);
  await done;
}

describe('live connection', () => {
  let server: FakeServer;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    server = new FakeServer();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('retries every 5 s while the backend is down and connects once it is up', async () => {
    const live = new LiveConnection({ webSocketFactory: server.factory });
    live.connect();
    await vi.advanceTimersByTimeAsync(10);
    expect(server.sockets).toHaveLength(1);
    expect(live.state).toMatchObject({ connected: false, error: 'WebSocket connection error' });

    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS - 100);
    expect(server.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(server.sockets).toHaveLength(2);

    server.up = true;
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS + 50);
    expect(server.sockets).toHaveLength(3);
    expect(live.state).toEqual({ connected: true, connecting: false, error: null });
    await stop(live);
  });

  it('after the backend restarts, reconnects by itself and subscribes again', async () => {
    server.up = true;
    const live = new LiveConnection({ webSocketFactory: server.factory });
    live.connect();
    await vi.advanceTimersByTimeAsync(10);
    expect(live.state.connected).toBe(true);
    const handler = vi.fn();
    live.subscribe('/user/queue/notifications', handler);
    expect(server.frames.filter((f) => f.startsWith('SUBSCRIBE'))).toHaveLength(1);

    server.up = false;
    server.sockets[0].drop();
    await vi.advanceTimersByTimeAsync(10);
    expect(live.state.connected).toBe(false);

    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS);
    expect(live.state.connected).toBe(false); // still down: one more failed try
    server.up = true;
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS + 50);
    expect(live.state.connected).toBe(true);
    const subscribes = server.frames.filter((f) => f.startsWith('SUBSCRIBE'));
    expect(subscribes).toHaveLength(2);
    expect(subscribes[1]).toContain('destination:/user/queue/notifications');

    // Messages on the new subscription reach the handler.
    const id = /\nid:([^\n]+)/.exec(subscribes[1])![1];
    server.sockets.at(-1)!.onmessage?.({
      data: `MESSAGE\ndestination:/user/queue/notifications\nsubscription:${id}\nmessage-id:1\n\n{"id":7}\0`,
    });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0][0].body).toBe('{"id":7}');
    await stop(live);
  });

  it('subscribing or sending before the connection is up does nothing and warns', async () => {
    const live = new LiveConnection({ webSocketFactory: server.factory });
    live.subscribe('/user/queue/live/kafka', () => {});
    live.send('/app/live/kafka', { topic: 't' });
    expect(console.warn).toHaveBeenCalledWith('[STOMP] Not connected. Call connect() first.');
    expect(console.warn).toHaveBeenCalledWith('[STOMP] Not connected. Cannot send message.');
    expect(server.sockets).toHaveLength(0);
  });

  it('keeps one subscription per destination and sends non-text bodies as JSON', async () => {
    server.up = true;
    const live = new LiveConnection({ webSocketFactory: server.factory });
    live.connect();
    live.connect(); // a second call while connecting does nothing
    await vi.advanceTimersByTimeAsync(10);
    expect(server.sockets).toHaveLength(1);
    live.subscribe('/user/queue/live/kafka', () => {});
    live.subscribe('/user/queue/live/kafka', () => {});
    expect(server.frames.filter((f) => f.startsWith('UNSUBSCRIBE'))).toHaveLength(1);
    live.send('/app/live/kafka', { topic: 't' });
    expect(server.frames.find((f) => f.startsWith('SEND'))).toContain('{"topic":"t"}');
    await stop(live);
    expect(live.state).toMatchObject({ connected: false, connecting: false });
    await vi.advanceTimersByTimeAsync(RECONNECT_DELAY_MS * 2);
    expect(server.sockets).toHaveLength(1); // no reconnect after disconnect
  });

  it('a view mounted again right after unmounting connects anew', async () => {
    server.up = true;
    const live = new LiveConnection({ webSocketFactory: server.factory });
    live.connect();
    await vi.advanceTimersByTimeAsync(10);
    const closing = live.disconnect();
    live.connect();
    await vi.advanceTimersByTimeAsync(10);
    await closing;
    expect(server.sockets).toHaveLength(2);
    expect(live.state.connected).toBe(true);
    await stop(live);
  });
});
