// A row's icon button is named for its action and the row, and with `stop` opens nothing behind it.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RowButton } from './RowButton';

describe("a row's icon button", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])('stop %s: the row opened %i times', (stop, opened) => {
    const onRow = vi.fn();
    const onClick = vi.fn();
    render(
      <div onClick={onRow}>
        <RowButton icon="x" action="Удалить" name="orders" stop={stop} onClick={onClick} />
      </div>,
    );
    const button = screen.getByRole('button', { name: 'Удалить orders' });
    expect(button.getAttribute('title')).toBe('Удалить');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onRow).toHaveBeenCalledTimes(opened);
  });
});
