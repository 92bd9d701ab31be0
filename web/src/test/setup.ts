// jsdom lacks a few browser functions the component library calls.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (!('ResizeObserver' in window)) {
  (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// The suite runs beside the rest of the tests on a loaded machine, where a form's validation can
// take longer than the default second to show: find and wait for up to 10 s.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => cleanup());

// The interface loads a language's texts when it shows it; the tests have both at hand and start in
// Russian.
import i18n from '../lib/i18n';
import en from '../assets/locales/en';
import ru from '../assets/locales/ru';

for (const [lang, bundle] of Object.entries({ ru, en }))
  for (const [ns, texts] of Object.entries(bundle)) i18n.addResourceBundle(lang, ns, texts, true, true);
void i18n.changeLanguage('ru');
