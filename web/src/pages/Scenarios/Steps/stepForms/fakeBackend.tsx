// Test helpers of the step contents: a backend answering by method and path that records what
// reaches it, a text area in place of the code editor, and the providers a content needs.
import { QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState, type ComponentType, type ReactNode } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, vi } from 'vitest';
import type { CodeEditorProps } from '../../../../components/common/CodeEditor/CodeEditor';
import { createQueryClient } from '../../../../lib/api/queryClient';
import { toast, type ToastMessage } from '../../../../lib/toast';
import { createAppStore, StoreProvider } from '../../../../redux/store';
import type { StepContentProps, StepNodeData } from '../../Designer/stepContract';

export interface Sent {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
}

type Handler = (sent: Sent) => unknown;

export function fakeBackend(routes: Record<string, Handler>): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = new URL(
        typeof input === 'string' ? input : input instanceof URL ? input.href : input.url,
        'http://localhost',
      );
      const text = typeof init?.body === 'string' ? init.body : undefined;
      const request: Sent = {
        method: init?.method ?? 'GET',
        path: decodeURIComponent(url.pathname),
        query: Object.fromEntries(url.searchParams),
        body: text ? JSON.parse(text) : undefined,
      };
      sent.push(request);
      const handler = routes[`${request.method} ${request.path}`];
      const json = { 'Content-Type': 'application/json' };
      if (!handler) return new Response(JSON.stringify({ message: 'no route' }), { status: 404, headers: json });
      return new Response(JSON.stringify(handler(request) ?? null), { status: 200, headers: json });
    }),
  );
  return sent;
}

// The code editor as a text area labelled with its language.
export function FakeCodeEditor(props: CodeEditorProps) {
  return (
    <textarea
      aria-label={`editor-${props.language ?? 'text'}`}
      readOnly={props.readOnly}
      defaultValue={String(props.value ?? props.initialValue ?? '')}
      onChange={(e) => props.onChange?.(e.target.value)}
    />
  );
}

export function mount(ui: ReactNode, path = '/ui/scenarios/list/1') {
  const router = createMemoryRouter([{ path: '*', element: ui }], { initialEntries: [path] });
  return render(
    <StoreProvider store={createAppStore()}>
      <QueryClientProvider client={createQueryClient()}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StoreProvider>,
  );
}

// Opens the select labelled so and chooses the option with that text.
export async function choose(label: string, option: string) {
  fireEvent.mouseDown(screen.getByLabelText(label));
  const item = await waitFor(() => {
    const found = [...document.querySelectorAll('.ant-select-item-option')].find(
      (e) => e.textContent === option && !e.closest('.ant-select-dropdown-hidden'),
    );
    if (!found) throw new Error(`no option ${option}`);
    return found;
  });
  fireEvent.click(item);
}

export const shownOptions = () =>
  [...document.querySelectorAll('.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option')].map(
    (e) => e.textContent ?? '',
  );

// A content with the designer's node update: every patch is recorded and merged into the data.
export function Harness({
  Content,
  initial,
  onUpdate,
  readOnly = false,
}: {
  Content: ComponentType<StepContentProps>;
  initial: StepNodeData;
  onUpdate: (patch: Partial<StepNodeData>) => void;
  readOnly?: boolean;
}) {
  const [data, setData] = useState(initial);
  return (
    <Content
      nodeId="n1"
      data={data}
      readOnly={readOnly}
      update={(patch) => {
        onUpdate(patch);
        setData((d) => ({ ...d, ...patch }));
      }}
    />
  );
}

// The toasts raised while each test runs, collected from the toast bus.
export function collectToasts(): ToastMessage[] {
  const shown: ToastMessage[] = [];
  let stop = () => {};
  beforeEach(() => {
    shown.length = 0;
    stop = toast.subscribe((m) => {
      if ('kind' in m) shown.push(m);
    });
  });
  afterEach(() => stop());
  return shown;
}
