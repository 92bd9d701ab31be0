import { describe, expect, it, vi } from 'vitest';
import { dropAnswersForClosedEditors, RELEASED_MODEL_ERROR } from './closedEditors';

describe('dropAnswersForClosedEditors', () => {
  it.each([
    ['a worker answer meeting a released model', new Error(RELEASED_MODEL_ERROR), false],
    ['another error of the editor', new Error('Model is broken'), true],
    ['the same words inside another message', new Error(`x ${RELEASED_MODEL_ERROR}`), true],
    ['a thrown value that is not an error', RELEASED_MODEL_ERROR, true],
  ])('%s', (_, error, passed) => {
    const handler = vi.fn();
    dropAnswersForClosedEditors(handler)(error);
    expect(handler).toHaveBeenCalledTimes(passed ? 1 : 0);
  });
});
