// One STOMP-over-WebSocket connection to the backend's "/streams" endpoint.
// Reconnect rule: once activated the client reconnects by itself every 5000 ms after the
// connection is lost or cannot be made, until disconnect() is called. Subscriptions made while
// connected are kept by destination (one per destination) and made again after a reconnect.
import { Client, type IFrame, type IMessage, type StompSubscription } from '@stomp/stompjs';
import { streamsEndpoint } from '../api/backend';

export const RECONNECT_DELAY_MS = 5000;

export interface LiveState {
  connected: boolean;
  connecting: boolean;
  error: string | null;
}

export interface LiveConnectionOptions {
  endpoint?: string;
  connectHeaders?: Record<string, string>;
  debug?: boolean;
  // For tests: builds the socket in place of a browser WebSocket.
  webSocketFactory?: () => WebSocket;
}

type Handler = (message: IMessage) => void;

export class LiveConnection {
  private client: Client | null = null;
  private readonly handlers = new Map<string, Handler>();
  private readonly subscriptions = new Map<string, StompSubscription>();
  private readonly listeners = new Set<(state: LiveState) => void>();
  private stateValue: LiveState = { connected: false, connecting: false, error: null };

  constructor(private readonly options: LiveConnectionOptions = {}) {}

  get state(): LiveState {
    return this.stateValue;
  }

  onChange(listener: (state: LiveState) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private setState(patch: Partial<LiveState>) {
    this.stateValue = { ...this.stateValue, ...patch };
    this.listeners.forEach((l) => l(this.stateValue));
  }

  connect(): void {
    if (this.stateValue.connected || this.stateValue.connecting) return;
    this.setState({ connecting: true });
    const { debug, connectHeaders, webSocketFactory } = this.options;
    const endpoint = this.options.endpoint ?? streamsEndpoint();
    // Callbacks of a client that was replaced or disconnected are ignored.
    const current = () => this.client === client;
    const client: Client = new Client({
      ...(webSocketFactory ? { webSocketFactory } : { brokerURL: endpoint }),
      connectHeaders: connectHeaders ?? {},
      reconnectDelay: RECONNECT_DELAY_MS,
      debug: debug ? (text) => console.log('[STOMP]', text) : () => {},
      onConnect: () => {
        if (!current()) return;
        this.subscriptions.clear();
        for (const [destination, handler] of this.handlers) this.attach(destination, handler);
        this.setState({ connected: true, connecting: false, error: null });
      },
      onStompError: (frame: IFrame) => {
        if (!current()) return;
        console.error('[STOMP ERROR]', frame.body);
        this.setState({ error: frame.body });
      },
      onWebSocketError: (event) => {
        if (!current()) return;
        console.error('[WebSocket ERROR]', event);
        this.setState({ error: 'WebSocket connection error' });
      },
      onWebSocketClose: () => {
        if (!current()) return;
        this.subscriptions.clear();
        // The client retries on its own; until then the view is not connected.
        this.setState({ connected: false, connecting: true });
      },
    });
    this.client = client;
    client.activate();
  }

  private attach(destination: string, handler: Handler) {
    if (!this.client) return;
    this.subscriptions.get(destination)?.unsubscribe();
    this.subscriptions.set(destination, this.client.subscribe(destination, handler));
  }

  subscribe(destination: string, handler: Handler): void {
    if (!this.stateValue.connected || !this.client) {
      console.warn('[STOMP] Not connected. Call connect() first.');
      return;
    }
    this.handlers.set(destination, handler);
    this.attach(destination, handler);
  }

  unsubscribe(destination: string): void {
    this.handlers.delete(destination);
    this.subscriptions.get(destination)?.unsubscribe();
    this.subscriptions.delete(destination);
  }

  send(destination: string, body: unknown, headers: Record<string, string> = {}): void {
    if (!this.stateValue.connected || !this.client) {
      console.warn('[STOMP] Not connected. Cannot send message.');
      return;
    }
    this.client.publish({
      destination,
      body: typeof body === 'string' ? body : JSON.stringify(body),
      headers,
    });
  }

  // Unsubscribes all and deactivates the client. The state is cleared at once, so that a new
  // connect() (a view mounted again) does not wait for the old client to finish.
  async disconnect(): Promise<void> {
    for (const destination of [...this.handlers.keys()]) this.unsubscribe(destination);
    const client = this.client;
    this.client = null;
    this.setState({ connected: false, connecting: false });
    if (client) await client.deactivate();
  }
}
