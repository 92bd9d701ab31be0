import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { App as AntApp } from 'antd';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';
import '../../lib/i18n';
import { DataTable } from './DataTable';
import { GO_TO_PAGE_DEBOUNCE_MS } from './Pager';

interface Row {
  id: number;
  name: string;
}
const rows: Row[] = Array.from({ length: 45 }, (_, i) => ({
  id: i + 1,
  name: `row-${String(i + 1).padStart(2, '0')}`,
}));

function mount(path = '/list', onSelectionChange?: (r: Row[]) => void) {
  const router = createMemoryRouter(
    [
      {
        path: '/list',
        element: (
          <DataTable<Row>
            rows={rows}
            rowKey={(r) => r.id}
            sortable
            selectable
            onSelectionChange={onSelectionChange}
            columns={[
              { id: 'id', header: 'Id' },
              { id: 'name', header: 'Name' },
            ]}
          />
        ),
      },
    ],
    { initialEntries: [path] },
  );
  render(
    <AntApp>
      <RouterProvider router={router} />
    </AntApp>,
  );
  return router;
}

const bodyRows = () => document.querySelectorAll('tbody tr.ant-table-row');

describe('data table', () => {
  afterEach(() => vi.useRealTimers());

  it('pages 45 rows by 20 and shows 5 on page 3', () => {
    mount('/list?page=3');
    expect(bodyRows()).toHaveLength(5);
    expect(screen.getByText('row-41')).toBeTruthy();
    expect(screen.getByText(/Страница 3 из 3/)).toBeTruthy();
  });

  it('entering 7 in "go to page" goes to the last page after 500 ms', async () => {
    const router = mount();
    vi.useFakeTimers();
    const input = screen.getByRole('spinbutton', { name: 'Перейти к странице' });
    fireEvent.change(input, { target: { value: '7' } });
    act(() => vi.advanceTimersByTime(GO_TO_PAGE_DEBOUNCE_MS - 1));
    expect(router.state.location.search).toBe('');
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    await waitFor(() => expect(router.state.location.search).toBe('?page=3'));
  });

  it('sorting a column writes sortBy and sortDirection; the address restores the sort', async () => {
    const router = mount();
    fireEvent.click(screen.getByText('Name'));
    await waitFor(() => expect(router.state.location.search).toBe('?sortBy=name&sortDirection=ASC'));
    fireEvent.click(screen.getByText('Name'));
    await waitFor(() => expect(router.state.location.search).toBe('?sortBy=name&sortDirection=DESC'));
    expect(within(bodyRows()[0] as HTMLElement).getByText('row-45')).toBeTruthy();

    render(<></>);
    const again = mount('/list?sortBy=name&sortDirection=desc');
    expect(again.state.location.search).toContain('sortDirection=desc');
    expect(
      within(document.querySelectorAll('tbody tr.ant-table-row')[0] as HTMLElement).getByText('row-45'),
    ).toBeTruthy();
  });

  it('clears the selection when the address query changes', async () => {
    const onSelection = vi.fn();
    const router = mount('/list', onSelection);
    const boxes = screen.getAllByRole('checkbox');
    fireEvent.click(boxes[1]);
    expect(onSelection).toHaveBeenLastCalledWith([rows[0]]);
    expect((screen.getAllByRole('checkbox')[1] as HTMLInputElement).checked).toBe(true);
    await act(() => router.navigate('/list?page=2'));
    await waitFor(() =>
      expect(screen.getAllByRole('checkbox').some((b) => (b as HTMLInputElement).checked)).toBe(false),
    );
  });
});
