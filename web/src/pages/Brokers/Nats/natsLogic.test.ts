import { describe, expect, it } from 'vitest';
import { editorInitial, limitText, NATS_PARAM_KEYS, shareLink, streamCreateBody } from './natsLogic';

describe('NATS forms', () => {
  it('a new stream carries its name, subjects and the fixed settings, whatever the editor holds', () => {
    expect(
      streamCreateBody({
        name: ' orders ',
        config: { subjects: [' orders.* ', ''], maxMsgs: 10, allowDirect: false, description: 'x' },
      }),
    ).toEqual({
      name: 'orders',
      config: {
        name: 'orders',
        subjects: ['orders.*'],
        denyDelete: false,
        denyPurge: false,
        allowRollup: false,
        allowDirect: true,
        maxMsgs: -1,
        maxConsumers: -1,
        noAck: false,
        firstSeq: 1,
      },
    });
  });

  it('the editor offers the members in their order and starts from the config without subjects', () => {
    expect(NATS_PARAM_KEYS.slice(0, 3)).toEqual(['durable', 'ackWait', 'maxDeliver']);
    expect(NATS_PARAM_KEYS.at(-1)).toBe('storageType');
    expect(NATS_PARAM_KEYS).toHaveLength(45);
    expect(editorInitial({ subjects: ['a'], maxAge: '1h' })).toEqual({ maxAge: '1h' });
  });

  it('review limits of -1 read as no limit; a message without a stream sequence has no share link', () => {
    expect(limitText(-1, 'Без ограничения')).toBe('Без ограничения');
    expect(limitText(2048, 'Без ограничения')).toBe('2048');
    expect(shareLink('b', 's', undefined)).toBeUndefined();
    expect(shareLink('b', 's', 7)).toBe('/sharedMessage?brokerName=b&streamName=s&seq=7');
  });
});
