import { backendOrigin, basePath } from './backend';
import type { Configuration, Middleware } from './runtime';

// Sends a relative request to the backend when the page is not served by the backend itself, with
// the backend's cookies only: in the desktop shell the session cookie the backend demands.
export function backendRewrite(origin: () => string = backendOrigin): Middleware {
  return {
    pre({ url, init }) {
      const target = origin();
      if (!target || /^[a-z][a-z0-9+.-]*:/i.test(url)) return { url, init };
      return {
        url: target + url,
        init: { ...init, credentials: 'include', headers: { ...(init.headers as Record<string, string>) } },
      };
    },
  };
}

// Raises a failed request again: unchanged when it is an error object, else as a new error.
export const rethrowErrors: Middleware = {
  onError({ error, response }) {
    if (error instanceof Error) throw error;
    throw new Error(error != null ? String(error) : (response?.statusText ?? 'Request failed'));
  },
};

export function createConfiguration(overrides: Partial<Configuration> = {}): Configuration {
  return {
    basePath: basePath(),
    credentials: 'include',
    headers: { 'Content-Type': 'application/json' },
    middleware: [backendRewrite(), rethrowErrors],
    arrayFormat: 'multi',
    ...overrides,
  };
}

export const apiConfiguration = createConfiguration();
// The user-group client encodes arrays as one comma-separated value.
export const apiConfigurationCsv = createConfiguration({ arrayFormat: 'csv' });
