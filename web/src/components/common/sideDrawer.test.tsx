// The side panel that only shows something: both footer buttons read the close text and close it.
import { fireEvent, render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { ViewDrawer } from './SideDrawer';

it.each([0, 1])('closes a view panel by its footer button %i, both reading the close text', (button) => {
  const onClose = vi.fn();
  render(
    <ViewDrawer open title="Ошибки" size={520} closeText="Назад" onClose={onClose}>
      <p>shown</p>
    </ViewDrawer>,
  );
  const buttons = screen.getAllByRole('button', { name: 'Назад' });
  expect(buttons).toHaveLength(2);
  fireEvent.click(buttons[button]);
  expect(onClose).toHaveBeenCalledTimes(1);
});
