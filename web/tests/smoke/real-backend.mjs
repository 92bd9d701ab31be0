// Starts the backend `vorn` of the build for the browser tests: on a free loopback port, with a
// scratch folder of its own (its databases, and its working folder, so no configuration file of
// the caller's folder applies), admitting the test site's origin. The folder is removed again by
// close().
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, openSync, closeSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// A loopback port nobody listens on right now.
export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.on('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function waitHealthy(url, child, failed, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (failed()) throw failed();
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`the backend ended before it answered (${child.exitCode ?? child.signalCode})`);
    }
    try {
      const r = await fetch(`${url}/health`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > end) throw new Error(`the backend did not answer ${url}/health`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// binary: the backend executable; port: chosen by the caller (it goes into the page's policy
// before the backend starts); origins: the test site's origin(s), admitted by the backend.
export async function startRealBackend({ binary, port, origins = [], env = {} }) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-web-'));
  const db = join(dir, 'vorn.db');
  const logFile = join(dir, 'backend.log');
  const log = openSync(logFile, 'w');
  const child = spawn(
    resolve(binary),
    ['-db-path', db, '-workflow-db-path', join(dir, 'workflow.db'), '-log-level', 'info'],
    {
      cwd: dir,
      env: { ...process.env, ...env, 'SERVER.PORT': String(port), 'SERVER.CORS.ORIGINS': origins.join(',') },
      stdio: ['ignore', log, log],
    },
  );
  closeSync(log);
  let spawnError = null;
  child.on('error', (e) => (spawnError = e));
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitHealthy(url, child, () => spawnError, 30000);
  } catch (e) {
    child.kill('SIGKILL');
    const out = readFileSync(logFile, 'utf8').split('\n').slice(-20).join('\n');
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`${e.message}\n${out}`);
  }
  return {
    url,
    db,
    // Runs SQL on the backend's database (test data the API has no operation for).
    sql: (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' }),
    log: () => readFileSync(logFile, 'utf8'),
    close: () =>
      new Promise((ok) => {
        const done = () => {
          rmSync(dir, { recursive: true, force: true });
          ok();
        };
        if (child.exitCode !== null || child.signalCode !== null) return done();
        const force = setTimeout(() => child.kill('SIGKILL'), 10000);
        child.once('exit', () => {
          clearTimeout(force);
          done();
        });
        child.kill('SIGTERM');
      }),
  };
}
