// The interface's side of the update check: timers, the guard against overlapping checks, and
// the notifications shown at each step. The updater itself (fetch, verification, install) is the
// shell's; it is reached through the bridge.
import { hasCapability, invokeShellCommand, isDesktop, listenShellEvent } from '../../lib/shell/bridge';

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface Updater {
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

export function bridgeUpdater(): Updater | null {
  if (!isDesktop() || !hasCapability('updater')) return null;
  return {
    check: async () => (await invokeShellCommand<UpdateInfo | null>('update_check')) ?? null,
    downloadAndInstall: async (onEvent) => {
      const off = await listenShellEvent('update_progress', (p) => onEvent(p as DownloadEvent));
      try {
        await invokeShellCommand('update_download_and_install');
      } finally {
        off();
      }
    },
    restart: async () => {
      await invokeShellCommand('restart_app');
    },
  };
}

export const UPDATE_KEYS = {
  checking: 'update-checking',
  available: 'update-available',
  downloading: 'update-downloading',
  installing: 'update-installing',
  error: 'update-error',
  generic: 'update-notification',
} as const;

export type UpdateNotice =
  | { kind: 'status'; variant: 'loading' | 'success' | 'error' | 'info'; text: string; duration: number }
  | { kind: 'card'; update: UpdateInfo; duration: 0 }
  | { kind: 'progress'; percent: number; text: string; duration: 0 };

export interface NoticeSink {
  show(key: string, notice: UpdateNotice): void;
  close(key: string): void;
}

export const FIRST_CHECK_DELAY_MS = 5000;
export const DEFAULT_INTERVAL_MINUTES = 60;

export function downloadPercent(downloaded: number, total: number): number {
  return total > 0 ? Math.round((downloaded / total) * 100) : 0;
}

export class UpdateController {
  private checking = false;
  private downloading = false;
  private cardShown = false;
  private timers: ReturnType<typeof setTimeout>[] = [];
  update: UpdateInfo | null = null;

  constructor(
    private readonly updater: Updater,
    private readonly sink: NoticeSink,
    private readonly t: (key: string) => string,
    private readonly options: { auto?: boolean; intervalMinutes?: number; showUpToDate?: boolean } = {},
  ) {}

  start() {
    if (!this.options.auto) return;
    const interval = (this.options.intervalMinutes ?? DEFAULT_INTERVAL_MINUTES) * 60 * 1000;
    this.timers.push(setTimeout(() => void this.check().catch(() => {}), FIRST_CHECK_DELAY_MS));
    this.timers.push(setInterval(() => void this.check().catch(() => {}), interval));
  }

  stop() {
    for (const t of this.timers) {
      clearTimeout(t);
      clearInterval(t);
    }
    this.timers = [];
  }

  async check(): Promise<UpdateInfo | null> {
    if (this.checking || this.downloading || this.cardShown) return null;
    this.checking = true;
    this.sink.show(UPDATE_KEYS.checking, {
      kind: 'status',
      variant: 'loading',
      text: this.t('update.checking'),
      duration: 0,
    });
    try {
      let found: UpdateInfo | null;
      try {
        found = await this.updater.check();
      } catch (error) {
        console.error('Ошибка при проверке обновлений:', error);
        throw error;
      }
      this.update = found;
      if (found) {
        this.sink.close(UPDATE_KEYS.checking);
        this.cardShown = true;
        this.sink.show(UPDATE_KEYS.available, { kind: 'card', update: found, duration: 0 });
      } else if (this.options.showUpToDate) {
        this.sink.show(UPDATE_KEYS.checking, {
          kind: 'status',
          variant: 'success',
          text: this.t('update.upToDate'),
          duration: 3000,
        });
      } else {
        this.sink.close(UPDATE_KEYS.checking);
      }
      return found;
    } catch (error) {
      this.sink.close(UPDATE_KEYS.checking);
      const message = error instanceof Error && error.message ? error.message : '';
      this.sink.show(UPDATE_KEYS.error, {
        kind: 'status',
        variant: 'error',
        text: message ? `Ошибка: ${message}` : this.t('update.checkError'),
        duration: 5000,
      });
      throw error;
    } finally {
      this.checking = false;
    }
  }

  // The card's download button: the card closes 420 ms later and the download starts.
  dismissCardAndDownload(): Promise<void> {
    return new Promise((resolve) => {
      setTimeout(() => {
        this.sink.close(UPDATE_KEYS.available);
        this.cardShown = false;
        void this.download().finally(resolve);
      }, 420);
    });
  }

  async download(): Promise<void> {
    this.downloading = true;
    let total = 0;
    let downloaded = 0;
    const progress = (percent: number, text: string) =>
      this.sink.show(UPDATE_KEYS.downloading, { kind: 'progress', percent, text, duration: 0 });
    progress(0, this.t('update.downloading'));
    try {
      const update = await this.updater.check();
      if (!update) throw new Error(this.t('update.noUpdates'));
      await this.updater.downloadAndInstall((e) => {
        if (e.event === 'Started') total = e.data?.contentLength ?? 0;
        else if (e.event === 'Progress') {
          downloaded += e.data.chunkLength;
          progress(downloadPercent(downloaded, total), this.t('update.downloading'));
        } else if (e.event === 'Finished') progress(100, this.t('update.downloadComplete'));
      });
      await new Promise((r) => setTimeout(r, 1500));
      this.sink.close(UPDATE_KEYS.downloading);
      this.sink.show(UPDATE_KEYS.installing, {
        kind: 'status',
        variant: 'success',
        text: this.t('update.installingAndRestarting'),
        duration: 5000,
      });
      await this.updater.restart();
    } catch (error) {
      console.error('Ошибка при загрузке/установке обновления:', error);
      this.sink.close(UPDATE_KEYS.downloading);
      this.sink.close(UPDATE_KEYS.installing);
      const message = error instanceof Error && error.message ? error.message : '';
      this.sink.show(UPDATE_KEYS.error, {
        kind: 'status',
        variant: 'error',
        text: message ? `Ошибка: ${message}` : this.t('update.downloadError'),
        duration: 5000,
      });
    } finally {
      this.downloading = false;
    }
  }
}
