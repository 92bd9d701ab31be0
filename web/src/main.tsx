import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Application } from './App';
import { installBigIntJson } from './lib/api/json';
import { createQueryClient } from './lib/api/queryClient';
import { basePath } from './lib/api/backend';
import './lib/i18n';
import { createAppStore } from './redux/store';
import { preloadScreen } from './routes/preload';
import '@fontsource-variable/inter';
import '@fontsource-variable/roboto-mono';
import './styles/app.css';

installBigIntJson();
// The first screen's nested chunks and reads are asked for at once. The first render waits for them
// (index.html's outline shows meanwhile, and a load that hangs is waited for 3 s at most), so that
// the screen comes up whole instead of level by level behind loading placeholders.
const queryClient = createQueryClient();
const firstScreen = preloadScreen(
  window.location.pathname.slice(basePath().length) || '/',
  queryClient,
  window.location.search,
);
const atMost = new Promise((done) => setTimeout(done, 3000));

const mount = document.getElementById('root') ?? document.createElement('div');
void Promise.race([firstScreen, atMost]).then(() =>
  createRoot(mount).render(
    <StrictMode>
      <Application store={createAppStore()} queryClient={queryClient} basename={basePath() || '/'} />
    </StrictMode>,
  ),
);
