// Renders a step content as the task card does, with a recorded `update`, and answers the
// backend's calls from a table of paths.
import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { useState } from 'react';
import { vi } from 'vitest';
import { createQueryClient } from '../../../../lib/api/queryClient';
import '../../../../lib/i18n';
import type { StepContent, StepNodeData } from '../../Designer/stepContract';

export interface Call {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
}

export type Answer = (call: Call) => unknown;

// Answers by "METHOD /path" (the path without the query); an unknown request fails the test.
export function fakeBackend(routes: Record<string, Answer>) {
  const calls: Call[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url, 'http://x');
    const method = (init?.method ?? 'GET').toUpperCase();
    const text = typeof init?.body === 'string' ? init.body : undefined;
    const call: Call = {
      method,
      path: url.pathname,
      query: url.searchParams,
      body: text ? JSON.parse(text) : undefined,
    };
    calls.push(call);
    const route = routes[`${method} ${url.pathname}`];
    if (!route) return new Response(JSON.stringify({ error: `no route ${method} ${url.pathname}` }), { status: 404 });
    const answer = route(call);
    return new Response(answer === undefined ? '' : JSON.stringify(answer), {
      status: 200,
      headers: { 'Content-Type': 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { calls, of: (method: string, path: string) => calls.filter((c) => c.method === method && c.path === path) };
}

// The content with its node data kept as the designer keeps it: every update merged at once.
export function renderStep(Content: StepContent, initial: Partial<StepNodeData>, readOnly = false) {
  const update = vi.fn();
  let current = { ...initial } as StepNodeData;
  function Card() {
    const [data, setData] = useState<StepNodeData>(current);
    return (
      <Content
        nodeId="node-1"
        data={data}
        readOnly={readOnly}
        update={(patch) => {
          update(patch);
          current = { ...current, ...patch } as StepNodeData;
          setData(current);
        }}
      />
    );
  }
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <AntApp>
        <Card />
      </AntApp>
    </QueryClientProvider>,
  );
  return { ...view, update, data: () => current };
}
