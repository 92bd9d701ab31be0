// The extended filter of the message tables, as the stream brokers (NATS, Redis) and the queue
// brokers (RabbitMQ, Artemis) show it: each its own texts, field names and refusals, one way of
// writing the bounds into the address. The interface speaks Russian here.
import { fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import '../../lib/i18n';
import { ExtendedFilter, QUEUE_FILTER, STREAM_FILTER, type FilterLook } from './MessageFilter';

function Address() {
  return <output data-testid="address">{useLocation().search}</output>;
}

function mount(look: FilterLook, search: string) {
  const router = createMemoryRouter(
    [
      {
        path: '/m',
        element: (
          <>
            <ExtendedFilter look={look} onDownload={() => {}} />
            <Address />
          </>
        ),
      },
    ],
    { initialEntries: [`/m${search}`] },
  );
  render(<RouterProvider router={router} />);
}

const screens = [
  {
    name: 'stream brokers',
    look: STREAM_FILTER,
    testId: 'extended-filter',
    fromName: 'От',
    // From 5 to -1: only the negative bound is refused.
    refusals: ['Значение должно быть больше 0'],
  },
  {
    name: 'queue brokers',
    look: QUEUE_FILTER,
    testId: 'message-filter',
    fromName: 'От size',
    // From 5 to -1: the negative bound, and "От" above "До".
    refusals: ["Значение размера 'От' не может быть больше значения 'До'", 'Значение должно быть больше 0'],
  },
];

describe.each(screens)('the extended filter of the $name', (s) => {
  it('starts with the sizes of the address and refuses bounds in its own words', async () => {
    mount(s.look, '?fromSize=5&toSize=-1');
    expect(screen.getByTestId(s.testId)).toBeTruthy();
    expect((screen.getByLabelText(s.fromName) as HTMLInputElement).value).toBe('5');
    for (const text of s.refusals) expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Применить' }).hasAttribute('disabled')).toBe(true);
  });

  it('writes the bounds into the address on page 1 and clears them', () => {
    mount(s.look, '?page=3&fromSize=1&toSize=5&orderBy=OLDEST_FIRST&fromDate=x');
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    expect(screen.getByTestId('address').textContent).toBe('?page=1&fromSize=1&toSize=5&orderBy=OLDEST_FIRST');
    fireEvent.click(screen.getByRole('button', { name: 'Очистить всё' }));
    expect(screen.getByTestId('address').textContent).toBe('?page=1&orderBy=OLDEST_FIRST');
  });
});
