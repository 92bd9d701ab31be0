import { describe, expect, it } from 'vitest';
import { isConcreteSubject } from './subject';

describe('the subject of a send', () => {
  it.each([
    ['orders.created', true],
    ['orders', true],
    [' orders.new ', true],
    ['orders.>', false],
    ['orders.*', false],
    ['*.created', false],
    ['>', false],
    ['orders..created', false],
    ['orders.', false],
    ['orders created', false],
    ['', false],
    [undefined, false],
  ])('%j is concrete: %s', (subject, concrete) => expect(isConcreteSubject(subject)).toBe(concrete));
});
