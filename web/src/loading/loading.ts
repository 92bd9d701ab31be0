// The start-up window's page: rotates its texts and shows the shell's version.
import '@fontsource-variable/inter';
import { getAppVersion, isDesktop } from '../lib/shell/bridge';
import { LOADING_FADE_MS, LOADING_TEXT_INTERVAL_MS, nextLoadingText } from './loadingTexts';

function start() {
  const text = document.getElementById('loadingText');
  let previous: string | null = null;
  const change = () => {
    if (!text) return;
    text.classList.remove('visible');
    setTimeout(() => {
      previous = nextLoadingText(previous);
      text.textContent = previous;
      text.classList.add('visible');
    }, LOADING_FADE_MS);
  };
  change();
  setInterval(change, LOADING_TEXT_INTERVAL_MS);

  if (isDesktop()) {
    getAppVersion()
      .then((version) => {
        const el = document.getElementById('versionInfo');
        if (el && version) el.textContent = `v${version}`;
      })
      .catch((e) => console.error('Ошибка при получении версии:', e));
  }
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
