import { describe, expect, it } from 'vitest';
import {
  clearHistoryFilter,
  dateOrderError,
  formatQueryDate,
  historyRequest,
  parseQueryDate,
  withDefaults,
  writeHistoryFilter,
} from './historyQuery';
import { notificationArgs, scenarioReasons, shareMessagesKey } from './historyTexts';

describe('history filter in the address', () => {
  it('dates travel as "dd-MM-yyyy HH:mm:ss" and reach the request as instants', () => {
    const d = new Date(2026, 0, 31, 7, 5, 9);
    expect(formatQueryDate(d)).toBe('31-01-2026 07:05:09');
    expect(parseQueryDate('31-01-2026 07:05:09')?.getTime()).toBe(d.getTime());
    for (const bad of ['31-02-2026 07:05:09', '2026-01-31T07:05:09', '', null]) expect(parseQueryDate(bad)).toBeNull();
    const req = historyRequest(new URLSearchParams('fromDate=31-01-2026 07:05:09&types=BROKERS,REST&q=x'), 10);
    expect(req).toEqual({ page: 1, perPage: 10, search: 'x', types: ['BROKERS', 'REST'], fromDate: d.toISOString() });
  });

  it('a written filter returns to page 1; flags as "true"/"false" where the list asks for them', () => {
    const p = new URLSearchParams('page=4&perPage=10&q=keep');
    const f = { types: ['REST'], oldestFirst: false, unreadOnly: true };
    const always = writeHistoryFilter(p, f, { flagsAlways: true, withUnread: true });
    expect(Object.fromEntries(always)).toEqual({
      page: '1',
      perPage: '10',
      q: 'keep',
      types: 'REST',
      oldestFirst: 'false',
      unreadOnly: 'true',
    });
    const onlyTrue = writeHistoryFilter(p, { ...f, q: ' new ' }, { withQ: true });
    expect(Object.fromEntries(onlyTrue)).toEqual({ page: '1', perPage: '10', q: 'new', types: 'REST' });
    expect(Object.fromEntries(clearHistoryFilter(always))).toEqual({ page: '1', perPage: '10', q: 'keep' });
    expect(clearHistoryFilter(always, true).has('q')).toBe(false);
  });

  it('defaults are written only when missing, and "От" cannot pass "До"', () => {
    expect(withDefaults(new URLSearchParams('page=2'), { page: '1', perPage: '10' })?.toString()).toBe(
      'page=2&perPage=10',
    );
    expect(withDefaults(new URLSearchParams('page=2&perPage=5'), { page: '1', perPage: '10' })).toBeNull();
    expect(dateOrderError(new Date(2), new Date(1))).toBe('from');
    expect(dateOrderError(new Date(1), new Date(1))).toBeNull();
  });
});

describe('notification and action texts', () => {
  it('scenario errors are listed by position; an unreadable list stays as it came', () => {
    expect(
      scenarioReasons('[{\\"taskName\\":\\"a\\",\\"errorMessage\\":\\"x\\"},{"taskName":"b","errorMessage":"y"}]'),
    ).toBe('1. a: x\n2. b: y');
    expect(scenarioReasons('oops')).toBe('oops');
  });

  it('the comment is shown as a line of its own or left empty', () => {
    const line = (c: string) => `Комментарий: ${c}`;
    expect(notificationArgs('TEMPLATE_SHARED', { comment: 'hi', login: 'a' }, line)).toEqual({
      comment: 'Комментарий: hi',
      login: 'a',
    });
    expect(notificationArgs('TEMPLATE_SHARED', {}, line).comment).toBe('');
  });

  it('SHARE_MESSAGES picks its wording by the number of logins', () => {
    expect(shareMessagesKey('anna')).toBe('SHARE_MESSAGES');
    expect(shareMessagesKey('anna, bob')).toBe('SHARE_MESSAGES_MANY');
  });
});
