import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../../../lib/api/queryClient';
import '../../../../lib/i18n';
import { StepSelect } from './StepSelect';
import { joinPages, nextPageNumber, withStoredValue, type StepOption } from './stepSelectLogic';
import { brokerUnavailable, templatedBrokers, templatedQueuesOf } from './templatedQueues';

const wrap = (ui: React.ReactNode) =>
  render(<QueryClientProvider client={createQueryClient()}>{ui}</QueryClientProvider>);

const openList = (label: string) => fireEvent.mouseDown(screen.getByLabelText(label));
const shownOptions = () => [...document.querySelectorAll('.ant-select-item-option')].map((e) => e.textContent ?? '');

describe('step select rules', () => {
  it('asks for the next page only while the answer counts more pages than loaded', () => {
    expect([nextPageNumber(3, 1), nextPageNumber(3, 3), nextPageNumber(undefined, 1), nextPageNumber(0, 1)]).toEqual([
      2,
      undefined,
      undefined,
      undefined,
    ]);
    expect(
      joinPages([
        {
          items: [
            { value: 1, label: 'a' },
            { value: 2, label: 'b' },
          ],
        },
        {
          items: [
            { value: 2, label: 'b' },
            { value: 3, label: 'c' },
          ],
        },
      ]).map((o) => o.value),
    ).toEqual([1, 2, 3]);
  });

  it('puts a stored value the options lack first, labelled with its fetched name or itself', () => {
    const options: StepOption[] = [{ value: 1, label: 'one' }];
    expect(withStoredValue(options, 1, 'ignored')).toBe(options);
    expect(withStoredValue(options, 7, 'seven').map((o) => [o.value, o.label])).toEqual([
      [7, 'seven'],
      [1, 'one'],
    ]);
    expect(withStoredValue(options, 'q', undefined, true)[0]).toMatchObject({ value: 'q', label: 'q', disabled: true });
    expect(withStoredValue(options, null)).toBe(options);
  });

  it('offers the active templated brokers and their queues, and knows a broker that is not active', () => {
    const queues = {
      active: [
        { brokerName: 'rb', brokerType: 'RABBITMQ', name: 'q2' },
        { brokerName: 'ka', brokerType: 'KAFKA', name: 't1' },
        { brokerName: 'rb', brokerType: 'RABBITMQ', name: 'q1' },
        { brokerName: 'rd', brokerType: 'REDIS', name: 'g1', parent: 's1' },
        { brokerName: 'rd', brokerType: 'REDIS', name: 'g1', parent: 's2' },
        { brokerName: 'rb', brokerType: 'RABBITMQ', name: 'q1' },
      ],
      inactive: [{ brokerName: 'off', brokerType: 'NATS', name: 'x' }],
    };
    expect(templatedBrokers(queues)).toEqual(['ka', 'rb', 'rd']);
    expect(templatedQueuesOf(queues, 'rb').map((q) => q.name)).toEqual(['q1', 'q2']);
    expect(templatedQueuesOf(queues, 'rd').map((q) => q.parent)).toEqual(['s1', 's2']);
    expect([
      brokerUnavailable(queues, 'off'),
      brokerUnavailable(queues, 'rb'),
      brokerUnavailable(undefined, 'off'),
    ]).toEqual([true, false, false]);
  });
});

describe('step select', () => {
  it('loads page after page of ten while more pages exist, and sends the settled search', async () => {
    const load = vi.fn(async ({ page, search }: { page: number; perPage: number; search: string }) => ({
      items: Array.from({ length: 10 }, (_, i) => ({ value: `${search}${page}-${i}`, label: `${search}${page}-${i}` })),
      pageCount: search ? 1 : 2,
    }));
    wrap(<StepSelect label="Список" value={undefined} onChange={() => {}} pages={{ key: ['list'], load }} />);
    await waitFor(() => expect(load).toHaveBeenCalledWith({ page: 1, perPage: 10, search: '' }));
    openList('Список');
    await waitFor(() => expect(shownOptions().length).toBeGreaterThan(0));
    const holder = () => document.querySelector('.ant-select-dropdown-list-holder')!;
    fireEvent.scroll(holder());
    await waitFor(() => expect(load).toHaveBeenCalledWith({ page: 2, perPage: 10, search: '' }));
    fireEvent.scroll(holder());
    await act(async () => {});
    expect(load.mock.calls.filter(([r]) => r.search === '').length).toBe(2);

    fireEvent.change(screen.getByLabelText('Список'), { target: { value: 'a' } });
    fireEvent.change(screen.getByLabelText('Список'), { target: { value: 'ab' } });
    await waitFor(() => expect(load).toHaveBeenCalledWith({ page: 1, perPage: 10, search: 'ab' }));
    expect(load.mock.calls.some(([r]) => r.search === 'a')).toBe(false);
  });

  it('shows the stored value that the options lack and hands over a chosen option', async () => {
    const onChange = vi.fn();
    wrap(
      <StepSelect
        label="Шаблон"
        value={42}
        storedLabel="Сохранённый"
        onChange={onChange}
        options={[
          { value: 1, label: 'Первый', data: 'one' },
          { value: 2, label: 'Второй' },
        ]}
      />,
    );
    expect(screen.getByText('Сохранённый')).toBeTruthy();
    openList('Шаблон');
    await waitFor(() => expect(shownOptions()).toEqual(['Сохранённый', 'Первый', 'Второй']));
    fireEvent.change(screen.getByLabelText('Шаблон'), { target: { value: 'перв' } });
    await waitFor(() => expect(shownOptions()).toEqual(['Первый']));
    fireEvent.click(document.querySelector('.ant-select-item-option')!);
    expect(onChange).toHaveBeenCalledWith(1, expect.objectContaining({ value: 1, data: 'one' }));
  });
});
