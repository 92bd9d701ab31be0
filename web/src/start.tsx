// The frame's start, loaded beside the first screen's code (see main.tsx): the query client the
// first reads go into, and the first render.
import './styles/antd.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Application } from './App';
import { firstLanguage } from './contexts/settings';
import { basePath } from './lib/api/backend';
import { installBigIntJson } from './lib/api/json';
import { createQueryClient } from './lib/api/queryClient';
import i18n from './lib/i18n';
import { createAppStore } from './redux/store';

installBigIntJson();
export const queryClient = createQueryClient();

export async function render(mount: HTMLElement) {
  // The frame renders in the stored language from the start.
  await i18n.changeLanguage(firstLanguage(queryClient));
  createRoot(mount).render(
    <StrictMode>
      <Application store={createAppStore()} queryClient={queryClient} basename={basePath() || '/'} />
    </StrictMode>,
  );
}
