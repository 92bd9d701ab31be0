// A stand-in for the backend, used by the browser test only when asked for (VORN_WEB_STANDIN=1;
// by default the test runs the real backend): the subset of the HTTP API the frame reads and
// writes, in the shapes of the API description (settings kept in memory), and STOMP over
// WebSocket at /streams with the user's notification destination. It listens on a loopback port
// of its own. POST /test/notifications inserts a notification and pushes it to subscribers.
import { createServer } from 'node:http';
import { WebSocketServer } from 'ws';

export async function startMockBackend({ host = '127.0.0.1', port = 0 } = {}) {
  const state = {
    settings: { theme: 'SYSTEM', lang: 'SYSTEM', lock: false, searchSettings: {}, tableSettings: [] },
    notifications: [],
    nextId: 1,
    updates: [],
  };
  const subscribers = new Set(); // { socket, id, destination }

  const json = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(body === undefined ? '' : JSON.stringify(body));
  };
  const readBody = (req) =>
    new Promise((ok) => {
      let data = '';
      req.on('data', (c) => (data += c));
      req.on('end', () => ok(data));
    });

  const server = createServer(async (req, res) => {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', 'Content-Type');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const url = new URL(req.url, 'http://x');
    const route = `${req.method} ${url.pathname}`;
    const unread = () => state.notifications.filter((n) => n.unread);
    switch (route) {
      case 'GET /health':
        return res.writeHead(200, { 'Content-Type': 'text/plain' }).end('OK');
      case 'GET /core/info':
        return json(res, 200, { version: '5.2621.62-SNAPSHOT', released: '2026-01-01T00:00:00Z' });
      case 'GET /core/user':
        return json(res, 200, { id: 1, login: 'vorn-user' });
      case 'GET /core/user/settings/theme':
        return json(res, 200, { theme: state.settings.theme });
      case 'GET /core/user/settings/lang':
        return json(res, 200, { lang: state.settings.lang });
      case 'GET /core/user/settings/lock':
        return json(res, 200, { response: state.settings.lock });
      case 'GET /core/user/settings/search':
        return json(res, 200, state.settings.searchSettings);
      case 'GET /core/user/settings/table':
        return json(res, 200, state.settings.tableSettings);
      case 'PUT /core/user/settings': {
        const body = JSON.parse((await readBody(req)) || '{}');
        state.updates.push(body);
        Object.assign(state.settings, body);
        return json(res, 200, state.settings);
      }
      case 'GET /core/notifications/unread':
        return json(res, 200, [...unread()].reverse().slice(0, 10));
      case 'GET /core/notifications': {
        const perPage = Number(url.searchParams.get('perPage') ?? 10);
        const page = Math.max(1, Number(url.searchParams.get('page') ?? 1));
        const all = [...state.notifications].reverse();
        return json(res, 200, {
          notifications: all.slice((page - 1) * perPage, page * perPage),
          pageCount: Math.ceil(all.length / perPage),
        });
      }
      case 'GET /core/favorites':
      case 'GET /core/templates':
      case 'GET /core/brokers':
      case 'GET /core/parameters':
        return json(res, 200, []);
      case 'POST /test/notifications': {
        const body = JSON.parse((await readBody(req)) || '{}');
        const n = {
          id: state.nextId++,
          sender: 'vorn',
          sentDate: new Date().toISOString(),
          unread: true,
          type: 'SYSTEM',
          subType: body.subType ?? 'TEST',
          messageArgs: body.messageArgs ?? {},
        };
        state.notifications.push(n);
        for (const s of subscribers) {
          if (s.destination === '/user/queue/notifications') {
            s.socket.send(
              `MESSAGE\ndestination:${s.destination}\nsubscription:${s.id}\nmessage-id:${n.id}\ncontent-type:application/json\n\n${JSON.stringify(n)}\0`,
            );
          }
        }
        return json(res, 200, n);
      }
      case 'GET /test/state':
        return json(res, 200, {
          settings: state.settings,
          updates: state.updates,
          subscribers: [...subscribers].map((s) => s.destination),
        });
      default:
        return json(res, 400, { message: `no route for ${route}` });
    }
  });

  const wss = new WebSocketServer({ server, path: '/streams', handleProtocols: (p) => [...p][0] ?? false });
  wss.on('connection', (socket) => {
    socket.on('message', (raw) => {
      for (const frame of String(raw).split('\0')) {
        const text = frame.replace(/^\n+/, '');
        if (!text) continue;
        const [head] = text.split('\n\n');
        const [command, ...lines] = head.split('\n');
        const headers = Object.fromEntries(lines.map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1)]));
        if (command === 'CONNECT' || command === 'STOMP') socket.send('CONNECTED\nversion:1.2\nheart-beat:0,0\n\n\0');
        else if (command === 'SUBSCRIBE') subscribers.add({ socket, id: headers.id, destination: headers.destination });
        else if (command === 'UNSUBSCRIBE') {
          for (const s of subscribers) if (s.socket === socket && s.id === headers.id) subscribers.delete(s);
        }
        if (headers.receipt) socket.send(`RECEIPT\nreceipt-id:${headers.receipt}\n\n\0`);
      }
    });
    socket.on('close', () => {
      for (const s of subscribers) if (s.socket === socket) subscribers.delete(s);
    });
  });

  await new Promise((ok) => server.listen(port, host, ok));
  const address = server.address();
  return {
    url: `http://${host}:${address.port}`,
    state,
    close: () =>
      new Promise((ok) => {
        for (const c of wss.clients) c.terminate();
        wss.close();
        server.close(() => ok());
      }),
  };
}
