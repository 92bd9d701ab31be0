import { render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it } from 'vitest';
import { lazyPage } from './lazyPage';
import { loadPage } from './loadPage';

const module = (text: string) => ({ default: () => <p>{text}</p> });

describe('a lazy page', () => {
  it.each([
    ['whose code has arrived shows at once', true, null],
    ['whose code has not arrived shows the placeholder first', false, 'loading'],
  ])('%s', async (_, arrived, first) => {
    const name = `page ${String(arrived)}`;
    const load = () => Promise.resolve(module('content'));
    if (arrived) await loadPage(name, load);
    const Page = lazyPage(name, load);
    render(
      <Suspense fallback={<p>loading</p>}>
        <Page />
      </Suspense>,
    );
    expect(screen.queryByText('loading')?.textContent ?? null).toBe(first);
    expect(await screen.findByText('content')).toBeTruthy();
  });
});
