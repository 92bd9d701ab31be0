// A broker area opens its info page from its own address and from "broker"; its own routes stay.
import { render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { describe, expect, it } from 'vitest';
import { BrokerAreaRoutes } from './AreaRoutes';

function Where({ name }: { name: string }) {
  return <p>{`${name} ${useLocation().pathname}`}</p>;
}

describe("a broker area's routes", () => {
  it.each([
    ['/area/b1', 'info /area/b1/broker/info'],
    ['/area/b1/broker', 'info /area/b1/broker/info'],
    ['/area/b1/broker/info', 'info /area/b1/broker/info'],
    ['/area/b1/consumers', 'consumers /area/b1/consumers'],
  ])('%s shows %s', (start, shown) => {
    render(
      <MemoryRouter initialEntries={[start]}>
        <Routes>
          <Route
            path="/area/:broker/*"
            element={
              <BrokerAreaRoutes>
                <Route path="broker/info" element={<Where name="info" />} />
                <Route path="consumers" element={<Where name="consumers" />} />
              </BrokerAreaRoutes>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByText(shown)).toBeTruthy();
  });
});
