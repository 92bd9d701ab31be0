import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  getAppVersion,
  invokeShellCommand,
  isDesktop,
  openLogsFolder,
  saveDialogFilter,
  saveTextFile,
  SHELL_UNAVAILABLE_MESSAGE,
} from './bridge';

describe('shell bridge', () => {
  afterEach(() => {
    delete window.__VORN_SHELL__;
  });

  it('outside the desktop commands are refused and the shell functions degrade', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invokeShellCommand('get_app_version')).rejects.toThrow(SHELL_UNAVAILABLE_MESSAGE);
    expect(await getAppVersion()).toBeUndefined();
    await expect(openLogsFolder()).resolves.toBeUndefined();
    expect(await saveTextFile('{}', 'a.json')).toBe(false);
  });

  it('in the desktop the commands go through the bridge', async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === 'get_app_version' ? '5.2621.62' : undefined));
    window.__VORN_SHELL__ = { invoke, listen: () => () => {} };
    expect(await getAppVersion()).toBe('5.2621.62');
    await openLogsFolder();
    expect(invoke).toHaveBeenCalledWith('open_logs_folder', undefined);
  });

  it.each([
    ['export.YML', 'YAML'],
    ['api.yaml', 'YAML'],
    ['data.json', 'JSON'],
    ['report.json.txt', 'Все файлы'],
  ])('%s gets the %s filter', (name, filter) => {
    expect(saveDialogFilter(name).name).toBe(filter);
  });

  it('a cancelled save dialog writes nothing and reports false', async () => {
    const invoke = vi.fn(async () => null);
    window.__VORN_SHELL__ = { invoke, listen: () => () => {}, capabilities: ['save-dialog'] };
    expect(await saveTextFile('x', 'a.json')).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(1);
    invoke.mockResolvedValueOnce('/tmp/a.json' as never);
    expect(await saveTextFile('x', 'a.json')).toBe(true);
    expect(invoke).toHaveBeenLastCalledWith('write_text_file', { path: '/tmp/a.json', contents: 'x' });
  });
});
