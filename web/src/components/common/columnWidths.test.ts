import { describe, expect, it } from 'vitest';
import { storedWidths, withWidths } from './columnWidths';

describe('column widths in the table settings', () => {
  const entries = [
    { type: 'OTHER_TABLE', columns: [{ name: 'id', width: '300' }] },
    {
      type: 'NATS_MESSAGE_TABLE',
      columns: [
        { name: 'id', isVisible: false, width: '200px' },
        { name: 'subject', width: 'wide' },
      ],
    },
  ];

  it('reads pixel widths of its own kind only, skipping what is not a width', () => {
    expect(storedWidths(entries, 'NATS_MESSAGE_TABLE')).toEqual({ id: 200 });
    expect(storedWidths(entries, 'MISSING')).toEqual({});
  });

  it('writes widths, keeping each column visibility, earlier widths and other kinds', () => {
    const next = withWidths(entries, 'NATS_MESSAGE_TABLE', ['id', 'subject', 'timestamp'], { subject: 240.6 });
    expect(next.find((e) => e.type === 'OTHER_TABLE')).toEqual(entries[0]);
    expect(next.find((e) => e.type === 'NATS_MESSAGE_TABLE')?.columns).toEqual([
      { name: 'id', isVisible: false, width: '200px' },
      { name: 'subject', isVisible: true, width: '241' },
      { name: 'timestamp', isVisible: true },
    ]);
  });
});
