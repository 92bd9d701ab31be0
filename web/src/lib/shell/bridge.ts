// The interface's side of the desktop shell. The shell's webview puts a bridge object on every
// page before the page's scripts run:
//
//   window.__VORN_SHELL__ = {
//     invoke(cmd: string, args?: object): Promise<unknown>,   // rejects with the command's error
//     listen(event: string, cb: (payload: unknown) => void): (() => void) | Promise<() => void>,
//     capabilities?: string[],                                 // optional extra commands offered
//     backendPort?: number,                                    // the backend's port (21820 unless
//                                                              // the shell's run sets another)
//   }
//
// Commands used: "get_app_version" -> string, "open_logs_folder" -> void,
// "set_unsaved_changes" {hasChanges: boolean} -> void, "check_unsaved_changes" -> boolean.
// Optional commands, used only when listed in `capabilities`: "save_file_dialog" and
// "write_text_file" (capability "save-dialog"); "update_check", "update_download_and_install",
// event "update_progress", and "restart_app" (capability "updater").
// Without the bridge the interface runs in a plain browser and every function degrades.

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): (() => void) | Promise<() => void>;
  capabilities?: readonly string[];
  backendPort?: number;
}

declare global {
  interface Window {
    __VORN_SHELL__?: ShellBridge;
  }
}

export const SHELL_UNAVAILABLE_MESSAGE = 'Интерфейс оболочки недоступен: приложение запущено в браузере';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VORN_SHELL__;
}

export function isDesktop(): boolean {
  return bridge() !== undefined;
}

export function hasCapability(name: string): boolean {
  return bridge()?.capabilities?.includes(name) ?? false;
}

export async function invokeShellCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(SHELL_UNAVAILABLE_MESSAGE);
  return (await b.invoke(name, args)) as T;
}

export async function listenShellEvent(event: string, cb: (payload: unknown) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return () => {};
  return await b.listen(event, cb);
}

export async function getAppVersion(): Promise<string | undefined> {
  if (!isDesktop()) return undefined;
  return String(await invokeShellCommand<string>('get_app_version'));
}

export async function openLogsFolder(): Promise<void> {
  if (!isDesktop()) return;
  await invokeShellCommand('open_logs_folder');
}

export async function setUnsavedChanges(hasChanges: boolean): Promise<void> {
  if (!isDesktop()) return;
  await invokeShellCommand('set_unsaved_changes', { hasChanges });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export function saveDialogFilter(fileName: string): FileFilter {
  const lower = fileName.toLowerCase();
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return { name: 'YAML', extensions: ['yaml', 'yml'] };
  if (lower.endsWith('.json')) return { name: 'JSON', extensions: ['json'] };
  return { name: 'Все файлы', extensions: ['*'] };
}

// Saves text through the system's save dialog. False when the interface is not in the desktop,
// when the shell offers no save dialog, or when the user cancels; callers then fall back to a
// browser download (downloadText) where that applies.
export async function saveTextFile(content: string, suggestedName: string): Promise<boolean> {
  if (!isDesktop() || !hasCapability('save-dialog')) return false;
  const path = await invokeShellCommand<string | null>('save_file_dialog', {
    defaultPath: suggestedName,
    filters: [saveDialogFilter(suggestedName)],
  });
  if (!path) return false;
  await invokeShellCommand('write_text_file', { path, contents: content });
  return true;
}

export function downloadText(content: string, fileName: string, type = 'text/json'): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

// Save through the shell where possible, otherwise as a browser download. True when a file was
// written or a download started.
export async function saveOrDownload(content: string, fileName: string, type = 'text/json'): Promise<boolean> {
  if (isDesktop() && hasCapability('save-dialog')) return saveTextFile(content, fileName);
  downloadText(content, fileName, type);
  return true;
}
