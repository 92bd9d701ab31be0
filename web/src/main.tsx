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
// The first screen's nested chunks and reads load side by side with the frame's first requests.
const queryClient = createQueryClient();
preloadScreen(window.location.pathname.slice(basePath().length) || '/', queryClient);

const mount = document.getElementById('root') ?? document.createElement('div');
createRoot(mount).render(
  <StrictMode>
    <Application store={createAppStore()} queryClient={queryClient} basename={basePath() || '/'} />
  </StrictMode>,
);
