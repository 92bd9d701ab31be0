import { describe, expect, it } from 'vitest';
import { EchoFilter } from './echo';

describe('editor value echoes', () => {
  it('keeps the typed text while older echoes arrive, and takes a new outside value', () => {
    const f = new EchoFilter();
    f.edited('a');
    f.edited('ab');
    f.edited('abc');
    // The owner's state lags: its values are texts the editor already passed.
    expect(f.replaces('a', 'abc')).toBe(false);
    expect(f.replaces('ab', 'abc')).toBe(false);
    expect(f.replaces('abc', 'abc')).toBe(false);
    // Caught up; a reset to an earlier text is now an outside change.
    expect(f.replaces('a', 'abc')).toBe(true);
    expect(f.replaces('', 'a')).toBe(true);
  });
});
