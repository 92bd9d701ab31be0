import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  downloadPercent,
  UpdateController,
  type DownloadEvent,
  type Updater,
  type UpdateNotice,
} from './updateController';

function sink() {
  const shown = new Map<string, UpdateNotice>();
  return {
    shown,
    show: vi.fn((key: string, n: UpdateNotice) => void shown.set(key, n)),
    close: vi.fn((key: string) => void shown.delete(key)),
  };
}

const update = { version: '5.3.0', date: '2026-01-10', body: '' };

describe('update checker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('checks 5 s after start, then every interval, and skips while the card is shown', async () => {
    const updater: Updater = { check: vi.fn(async () => update), downloadAndInstall: vi.fn(), restart: vi.fn() };
    const s = sink();
    const c = new UpdateController(updater, s, (k) => k, { auto: true, intervalMinutes: 60 });
    c.start();
    await vi.advanceTimersByTimeAsync(4999);
    expect(updater.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(updater.check).toHaveBeenCalledTimes(1);
    expect(s.shown.get('update-available')).toMatchObject({ kind: 'card' });
    await vi.advanceTimersByTimeAsync(60 * 60 * 1000);
    expect(updater.check).toHaveBeenCalledTimes(1); // the card is shown: no second check
    c.stop();
  });

  it('shows an error status for a failed check and lets the next check run', async () => {
    const check = vi.fn().mockRejectedValueOnce(new Error('signature mismatch')).mockResolvedValueOnce(null);
    const s = sink();
    const c = new UpdateController({ check, downloadAndInstall: vi.fn(), restart: vi.fn() }, s, (k) => k, {
      showUpToDate: true,
    });
    await expect(c.check()).rejects.toThrow('signature mismatch');
    expect(s.shown.get('update-error')).toMatchObject({ text: 'Ошибка: signature mismatch', duration: 5000 });
    expect(await c.check()).toBeNull();
    expect(s.shown.get('update-checking')).toMatchObject({
      variant: 'success',
      text: 'update.upToDate',
      duration: 3000,
    });
  });

  it('downloads with progress, then installs and restarts; unknown total stays 0 %', async () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ];
    const percents: number[] = [];
    const updater: Updater = {
      check: vi.fn(async () => update),
      downloadAndInstall: vi.fn(async (on) => events.forEach(on)),
      restart: vi.fn(async () => {}),
    };
    const s = sink();
    s.show.mockImplementation((key, n) => {
      if (n.kind === 'progress') percents.push(n.percent);
      s.shown.set(key, n);
    });
    const c = new UpdateController(updater, s, (k) => k);
    const done = c.download();
    await vi.advanceTimersByTimeAsync(1500);
    await done;
    expect(percents).toEqual([0, 0, 100]);
    expect(s.shown.get('update-installing')).toMatchObject({ text: 'update.installingAndRestarting' });
    expect(updater.restart).toHaveBeenCalled();
  });

  it('reports "no updates" when nothing is offered at download time', async () => {
    const s = sink();
    const c = new UpdateController(
      { check: vi.fn(async () => null), downloadAndInstall: vi.fn(), restart: vi.fn() },
      s,
      (k) => k,
    );
    await c.download();
    expect(s.shown.get('update-error')).toMatchObject({ text: 'Ошибка: update.noUpdates' });
    expect(s.shown.has('update-downloading')).toBe(false);
  });

  it('percentages', () => {
    expect(downloadPercent(50, 200)).toBe(25);
    expect(downloadPercent(50, 0)).toBe(0);
  });
});
