// The caption image cache of the web interface: object URLs in memory, image files on disk in
// the back end's caption cache folder, and the service download behind both. At most six
// fetches run at once across the page, served in arrival order.
import { invoke } from "../shell/ipc";
import { shellStore, type KeyValueStore } from "../shell/keyValueStore";
import { normalizeAppSettings } from "../app/appSettings";
import { appSettingsKey } from "../app/settingsStore";
import { readStorageUsage, type StorageUsage } from "./storageUsage";
import { fetchServiceImage } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import { isLocalScanName } from "./peopleRules";
import { base64FromBytes, bytesFromBase64 } from "../viewer/localFileBytes";

export type CacheKind = "thumbs" | "previews";

const SLOTS = 6;
const memory = new Map<string, string>();
const localUrls = new Map<string, string>();
let rootAnswer: Promise<string> | null = null;

/** The cache folder's path, asked of the back end once per page (again after a failure). */
export function captionCacheRoot(): Promise<string> {
  rootAnswer ??= invoke<string>("caption_cache_root").catch((failure: unknown) => {
    rootAnswer = null;
    throw failure;
  });
  return rootAnswer;
}

export function sniffImageType(bytes: Uint8Array): string | null {
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "image/jpeg";
  if (bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return "image/png";
  const ascii = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length >= 12 && ascii(0, 4) === "RIFF" && ascii(8, 12) === "WEBP") return "image/webp";
  return null;
}

export function imageMimeForPath(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (ext === "png") return "image/png";
  if (ext === "webp") return "image/webp";
  if (ext === "gif") return "image/gif";
  if (ext === "heic" || ext === "heif" || ext === "hif") return "image/heic";
  return "image/jpeg";
}

export function localScanCacheKey(fileName: string): string {
  const cleaned = fileName.replace(/[^A-Za-z0-9._-]+/g, "_").slice(0, 180);
  return `local-scan-${cleaned || "image"}`;
}

const toBase64 = base64FromBytes;
const fromBase64 = bytesFromBase64;

const objectUrl = (bytes: Uint8Array, type: string): string => URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));

const folderOf = (root: string, kind: CacheKind): string => `${root.replace(/\/+$/, "")}/${kind}`;
// Keys come from the service (face and photo ids): a separator in one must not lead the file out
// of its folder, so it is escaped, which keeps every key's file its own.
export const cacheFileName = (key: string): string => `${key.replace(/[%/\\\u0000]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`)}.jpg`;
const fileOf = (root: string, key: string, kind: CacheKind): string => `${folderOf(root, kind)}/${cacheFileName(key)}`;

async function writeCacheFile(key: string, kind: CacheKind, bytes: Uint8Array, failureLog: string): Promise<void> {
  try {
    const root = await captionCacheRoot();
    await invoke("ensure_directory", { path: folderOf(root, kind) });
    await invoke("write_downloaded_file", { path: fileOf(root, key, kind), dataBase64: toBase64(bytes) });
  } catch (failure) {
    console.warn(failureLog, failure);
  }
}

async function readDiskImage(key: string, kind: CacheKind): Promise<string | null> {
  try {
    const root = await captionCacheRoot();
    const bytes = fromBase64(await invoke<string>("read_local_file_base64", { path: fileOf(root, key, kind) }));
    const type = sniffImageType(bytes);
    return type ? objectUrl(bytes, type) : null;
  } catch {
    return null;
  }
}

// The six slots: a waiter is handed the slot of the fetch that ends, first come first served.
let running = 0;
const waiting: (() => void)[] = [];

async function withSlot<T>(work: () => Promise<T>): Promise<T> {
  if (running < SLOTS) running++;
  else await new Promise<void>((resolve) => waiting.push(resolve));
  try {
    return await work();
  } finally {
    const next = waiting.shift();
    if (next) next();
    else running--;
  }
}

export async function fetchCaptionImage(session: CaptionSession, apiPath: string, cacheKey: string, kind: CacheKind = "thumbs"): Promise<string> {
  const held = memory.get(cacheKey);
  if (held) return held;
  return withSlot(async () => {
    const filled = memory.get(cacheKey);
    if (filled) return filled;
    const fromDisk = await readDiskImage(cacheKey, kind);
    if (fromDisk) {
      memory.set(cacheKey, fromDisk);
      return fromDisk;
    }
    const bytes = await fetchServiceImage(session, apiPath);
    const type = sniffImageType(bytes);
    if (!type) throw new Error("Caption image was not a supported image");
    await writeCacheFile(cacheKey, kind, bytes, "[caption-cache] disk write failed");
    const url = objectUrl(bytes, type);
    memory.set(cacheKey, url);
    void pruneCaptionCacheToLimit();
    return url;
  });
}

export async function storeCaptionThumb(cacheKey: string, bytes: Uint8Array, kind: CacheKind = "thumbs"): Promise<string | null> {
  const type = sniffImageType(bytes);
  if (!type) return null;
  const url = objectUrl(bytes, type);
  const previous = memory.get(cacheKey);
  if (previous && previous !== url) URL.revokeObjectURL(previous);
  memory.set(cacheKey, url);
  await writeCacheFile(cacheKey, kind, bytes, "[caption-cache] local scan thumb write failed");
  return url;
}

export async function storeLocalScanThumb(fileName: string, image: Blob): Promise<string | null> {
  return storeCaptionThumb(localScanCacheKey(fileName), new Uint8Array(await image.arrayBuffer()), "thumbs");
}

export async function readCachedCaptionImage(cacheKey: string, kind: CacheKind = "thumbs"): Promise<string | null> {
  const held = memory.get(cacheKey);
  if (held) return held;
  const fromDisk = await readDiskImage(cacheKey, kind);
  if (fromDisk) memory.set(cacheKey, fromDisk);
  return fromDisk;
}

export function forgetCaptionImages(): void {
  for (const url of memory.values()) URL.revokeObjectURL(url);
  memory.clear();
}

const localExtensions = new Set(["jpg", "jpeg", "png", "webp", "gif", "heic", "heif", "hif"]);

export async function localImageUrl(path: string): Promise<string | null> {
  const held = localUrls.get(path);
  if (held) return held;
  const ext = (path.split(".").pop() ?? "").toLowerCase();
  if (!path.includes(".") || !localExtensions.has(ext)) return null;
  try {
    const bytes = fromBase64(await invoke<string>("read_local_file_base64", { path }));
    const url = objectUrl(bytes, imageMimeForPath(path));
    localUrls.set(path, url);
    return url;
  } catch {
    return null;
  }
}

export const loadAppStorageUsage = async (): Promise<StorageUsage> => readStorageUsage(await invoke("app_storage_usage"));

export async function clearCaptionImageCache(): Promise<StorageUsage> {
  forgetCaptionImages();
  return readStorageUsage(await invoke("clear_caption_cache"));
}

// One prune runs at a time and at most one waits behind it: a grid of new thumbnails asks for
// one walk of the cache folder, not one per image.
let pruneRunning: Promise<StorageUsage> | null = null;
let pruneQueued: { limit: number; answer: Promise<StorageUsage> } | null = null;

export function pruneCaptionImageCache(limitBytes: number): Promise<StorageUsage> {
  if (!pruneRunning) {
    pruneRunning = invoke("prune_caption_cache", { maxBytes: limitBytes })
      .then(readStorageUsage)
      .finally(() => (pruneRunning = null));
    return pruneRunning;
  }
  if (pruneQueued) {
    pruneQueued.limit = limitBytes;
    return pruneQueued.answer;
  }
  const queued: { limit: number; answer: Promise<StorageUsage> } = { limit: limitBytes, answer: Promise.resolve(null as never) };
  queued.answer = pruneRunning
    .catch(() => undefined)
    .then(() => {
      pruneQueued = null;
      return pruneCaptionImageCache(queued.limit);
    });
  pruneQueued = queued;
  return queued.answer;
}

export const cacheLimitBytes = (megabytes: number): number => (!Number.isFinite(megabytes) || megabytes <= 0 ? 0 : Math.round(megabytes) * 1_048_576);

let settingsStore: KeyValueStore | null = null;

export async function pruneCaptionCacheToLimit(): Promise<void> {
  try {
    settingsStore ??= shellStore();
    const settings = normalizeAppSettings(await settingsStore.get(appSettingsKey));
    const limit = cacheLimitBytes(settings.captionCacheLimitMb);
    if (limit > 0) await pruneCaptionImageCache(limit);
  } catch (failure) {
    console.warn("[caption-cache] prune failed", failure);
  }
}

/** For a storage file with a local-scan name: its cached thumbnail, else the local photo. */
export async function localScanPreviewUrl(storagePath: string, localPath: string | null): Promise<string | null> {
  if (!isLocalScanName(storagePath)) return null;
  const name = storagePath.split("/").pop() ?? "";
  const cached = await readCachedCaptionImage(localScanCacheKey(name), "thumbs");
  if (cached) return cached;
  return localPath ? localImageUrl(localPath) : null;
}
