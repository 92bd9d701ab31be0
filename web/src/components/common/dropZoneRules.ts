// Kinds, limits and rejection messages of the file drop zone.
import { formatSize } from '../../lib/utils/format';

export type DropZoneKind = 'FEEDBACK' | 'SCENARIO' | 'POSTMAN' | 'OPENAPI' | 'EXCEL';

const IMAGE = ['.jpeg', '.jpg', '.png'];
const VIDEO = ['.mp4', '.avi', '.webm'];

export const DROP_ZONE_KINDS: Record<DropZoneKind, { extensions: string[]; maxFiles?: number; typeMessage: string }> = {
  FEEDBACK: { extensions: [...IMAGE, ...VIDEO], maxFiles: 10, typeMessage: 'dropzone.typeFeedback' },
  SCENARIO: { extensions: ['.json'], maxFiles: 1, typeMessage: 'dropzone.typeJson' },
  POSTMAN: { extensions: ['.json'], maxFiles: 1, typeMessage: 'dropzone.typeJson' },
  OPENAPI: { extensions: ['.json', '.yaml'], maxFiles: 1, typeMessage: 'dropzone.typeOpenapi' },
  EXCEL: { extensions: ['.xlsx', '.xls'], typeMessage: 'dropzone.typeExcel' },
};

export const MIB = 1024 * 1024;
export const IMAGE_MAX = 8 * MIB;
export const VIDEO_MAX = 49 * MIB;
export const OTHER_MAX = 8 * MIB;
export const MIN_SIZE = 0;

export interface FileLike {
  name: string;
  size: number;
  type: string;
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
}

export function fileCategory(file: FileLike): 'image' | 'video' | 'other' {
  const ext = extensionOf(file.name);
  if (file.type.startsWith('image/') || IMAGE.includes(ext)) return 'image';
  if (file.type.startsWith('video/') || VIDEO.includes(ext)) return 'video';
  return 'other';
}

export function maxSizeOf(file: FileLike): number {
  const c = fileCategory(file);
  return c === 'image' ? IMAGE_MAX : c === 'video' ? VIDEO_MAX : OTHER_MAX;
}

// "8 MB": the limit in whole units.
export function limitText(bytes: number): string {
  return formatSize(bytes, 0);
}

export interface Rejection {
  key: string;
  params?: Record<string, string | number>;
  suffix?: string;
}

// Splits dropped files into accepted ones and the rejection messages, each message once.
export function checkFiles(
  files: FileLike[],
  kind: DropZoneKind,
  alreadyKept: number,
  maxFiles?: number,
): { accepted: FileLike[]; rejections: Rejection[] } {
  const rules = DROP_ZONE_KINDS[kind];
  const limit = maxFiles ?? rules.maxFiles ?? Infinity;
  const accepted: FileLike[] = [];
  const seen = new Map<string, Rejection>();
  const reject = (r: Rejection) => seen.set(`${r.key}|${JSON.stringify(r.params ?? {})}`, r);
  for (const file of files) {
    if (!rules.extensions.includes(extensionOf(file.name))) {
      reject({ key: rules.typeMessage });
      continue;
    }
    const max = maxSizeOf(file);
    if (file.size > max) {
      reject({ key: 'dropzone.tooLarge', params: { type: fileCategory(file), size: limitText(max) } });
      continue;
    }
    if (file.size < MIN_SIZE) {
      reject({ key: 'dropzone.tooSmall', params: { size: limitText(MIN_SIZE) } });
      continue;
    }
    if (alreadyKept + accepted.length >= limit) {
      reject({ key: 'dropzone.tooMany', suffix: String(limit) });
      continue;
    }
    accepted.push(file);
  }
  return { accepted, rejections: [...seen.values()] };
}

// 9 base-36 characters.
export function randomFileId(): string {
  let id = '';
  while (id.length < 9) id += Math.random().toString(36).slice(2);
  return id.slice(0, 9);
}
