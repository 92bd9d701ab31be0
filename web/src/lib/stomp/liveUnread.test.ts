import { afterEach, describe, expect, it } from 'vitest';
import { liveUnread, mergeUnread, pushedNotification } from './liveUnread';

afterEach(() => liveUnread.clear());

describe('notifications pushed over the live connection', () => {
  it('a push becomes an unread entry; a body without a sub-type or not JSON is none', () => {
    const now = new Date('2026-01-02T03:04:05Z');
    const payload = {
      messageArgs: { brokerName: 'b', keyName: 'k' },
      notificationId: 7,
      notificationSubType: 'ETCD_KEY_UPDATED',
      notificationType: 'KEYS',
      sender: 'VoRN',
    };
    const body = (extra: object) => JSON.stringify({ payload, type: 'NOTIFICATION', ...extra });
    const entry = {
      id: 7,
      sender: 'VoRN',
      unread: true,
      type: 'KEYS',
      subType: 'ETCD_KEY_UPDATED',
      messageArgs: { brokerName: 'b', keyName: 'k' },
    };
    expect(pushedNotification(body({ timestamp: '2026-01-01T00:00:00Z' }), now)).toEqual({
      ...entry,
      sentDate: '2026-01-01T00:00:00Z',
    });
    expect(pushedNotification(body({}), now)).toEqual({ ...entry, sentDate: '2026-01-02T03:04:05.000Z' });
    expect(pushedNotification('{"payload":{"notificationId":7}}', now)).toBeNull();
    expect(pushedNotification('nope', now)).toBeNull();
  });
  it('the pushed ones come first, each once, and go when opened or cleared', () => {
    liveUnread.push({ id: 1, subType: 'A' });
    liveUnread.push({ id: 2, subType: 'B' });
    liveUnread.push({ id: 1, subType: 'A' });
    expect(liveUnread.snapshot().map((n) => n.id)).toEqual([1, 2]);
    expect(mergeUnread([{ id: 2 }, { id: 3 }], liveUnread.snapshot()).map((n) => n.id)).toEqual([1, 2, 3]);
    liveUnread.drop(1);
    expect(liveUnread.has(1)).toBe(false);
    liveUnread.clear();
    expect(liveUnread.snapshot()).toEqual([]);
  });
});
