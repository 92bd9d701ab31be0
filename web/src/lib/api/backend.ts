// Where the backend is. The desktop shell serves the interface from its own local origin, and
// a plain browser may serve it from anywhere (a dev server, a preview server): in both cases
// requests go to the backend on the loopback address, port 21820 (in the shell: the port its
// bridge reports, which a development or test run of the shell may change). Only a page served
// by the backend itself keeps its paths relative. Tests point the interface at a backend of their
// own with `window.__VORN_BACKEND_URL__` (set before the entry script runs).

export const BACKEND_PORT = 21820;
export const DEFAULT_BACKEND_ORIGIN = `http://localhost:${BACKEND_PORT}`;

declare global {
  interface Window {
    __VORN_BACKEND_URL__?: string;
    basePath?: string;
  }
}

interface PageLocation {
  protocol: string;
  hostname: string;
  port: string;
  origin: string;
}

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

// The origin requests are sent to, or '' when the page's own origin is the backend's.
export function backendOrigin(
  location: PageLocation = window.location,
  override: string | undefined = typeof window === 'undefined' ? undefined : window.__VORN_BACKEND_URL__,
  shellPort: unknown = typeof window === 'undefined' ? undefined : window.__VORN_SHELL__?.backendPort,
): string {
  if (override) return override.replace(/\/+$/, '');
  const servedByBackend =
    (location.protocol === 'http:' || location.protocol === 'https:') &&
    LOOPBACK_HOSTS.has(location.hostname) &&
    location.port === String(BACKEND_PORT);
  if (servedByBackend) return '';
  const port = typeof shellPort === 'number' && Number.isInteger(shellPort) && shellPort > 0 && shellPort < 65536;
  return port ? `http://localhost:${shellPort}` : DEFAULT_BACKEND_ORIGIN;
}

// The WebSocket endpoint of the live connection.
export function streamsEndpoint(origin: string = backendOrigin()): string {
  const base = origin || window.location.origin;
  return `${base.replace(/^http/, 'ws')}/streams`;
}

export function basePath(): string {
  return (typeof window !== 'undefined' && window.basePath) || '';
}
