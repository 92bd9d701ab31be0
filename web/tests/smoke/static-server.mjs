// Serves the built interface the way the shell does: a path that names no file yields
// index.html, and HTML pages carry the content security policy.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ttf': 'font/ttf',
  '.txt': 'text/plain',
};

async function isFile(path) {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

export async function serveDist(root, csp, { host = '127.0.0.1', port = 0 } = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/+$/, '') || '/index.html';
    const full = normalize(join(root, path));
    if (!full.startsWith(root + sep)) return res.writeHead(403).end();
    let file = full;
    for (const candidate of [full, `${full}.html`, join(full, 'index.html'), join(root, 'index.html')]) {
      if (await isFile(candidate)) {
        file = candidate;
        break;
      }
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type };
    if (type === 'text/html') headers['Content-Security-Policy'] = csp;
    res.writeHead(200, headers).end(await readFile(file));
  });
  await new Promise((ok) => server.listen(port, host, ok));
  return { url: `http://${host}:${server.address().port}`, close: () => new Promise((ok) => server.close(() => ok())) };
}
