// Local copies of storage photos in the viewer cache folder: one download per photo shared by
// every caller, at most two at once, and a cached copy adopted only when it can be trusted.
// Copies belong to one account: their names and records are keyed by server, user and path, so
// an account switch never hands over (or uploads into) another account's file.
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { downloadTarget, listStorageFolder } from "../storage/storageFiles";
import { isStoragePath, parentFolderPath, pathBaseName } from "./storagePaths";
import { pathWriteBusy } from "./writeChains";

export type CopySession = Pick<Session, "serverUrl" | "username" | "accessToken"> & Partial<Session>;

interface Copy {
  localPath: string;
  size: number;
}

const copies = new Map<string, Copy>();
const fetches = new Map<string, Promise<string>>();
const slotLimit = 2;
let running = 0;
const waiting: Array<() => void> = [];
let cacheFolder: Promise<string> | null = null;

/** The account's part of every key: the server without scheme or trailing slash, and the user. */
export function accountKey(session: Pick<Session, "serverUrl" | "username">, path: string): string {
  const server = session.serverUrl.trim().replace(/^https?:\/\//i, "").replace(/\/+$/, "").toLowerCase();
  return `${server}\n${session.username}\n${path}`;
}

/** hash = hash × 33 + unit over UTF-16 code units, as an unsigned 32-bit number. */
export function textHash(text: string): number {
  let hash = 0;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 33) + text.charCodeAt(i)) >>> 0;
  return hash;
}

export function viewerCacheName(session: Pick<Session, "serverUrl" | "username">, path: string): string {
  const base = pathBaseName(path).replace(/[^A-Za-z0-9_.-]+/g, "_");
  return `${textHash(accountKey(session, path)).toString(16)}-${base || "photo"}`;
}

async function slot<T>(work: () => Promise<T>): Promise<T> {
  if (running >= slotLimit) await new Promise<void>((resolve) => waiting.push(resolve));
  running++;
  try {
    return await work();
  } finally {
    running--;
    waiting.shift()?.();
  }
}

function viewerCacheFolder(): Promise<string> {
  cacheFolder ??= invoke<string>("viewer_cache_dir").catch((error) => {
    cacheFolder = null;
    throw error;
  });
  return cacheFolder;
}

const fileSize = (path: string): Promise<number> =>
  invoke<number>("local_file_size", { path }).then((size) => Number(size), () => -1);

async function listedSize(session: CopySession, path: string): Promise<number> {
  try {
    const name = pathBaseName(path);
    const entry = (await listStorageFolder(session as Session, parentFolderPath(path))).find((e) => e.name === name);
    return entry && entry.size > 0 ? entry.size : 0;
  } catch {
    return 0;
  }
}

async function fetchCopy(session: CopySession, path: string, key: string, forEdit: boolean): Promise<string> {
  const target = `${(await viewerCacheFolder()).replace(/\/+$/, "")}/${viewerCacheName(session, path)}`;
  const keep = (size: number) => (copies.set(key, { localPath: target, size }), target);
  const adopt = async (): Promise<string | null> => {
    const size = await fileSize(target);
    return size > 0 ? keep(size) : null;
  };
  const adoptOr = async <T,>(fallback: () => T): Promise<string | T> => (await adopt()) ?? fallback();

  if (pathWriteBusy(path)) {
    const adopted = await adopt();
    if (adopted) return adopted;
  }
  let ticket;
  try {
    ticket = await downloadTarget(session as Session, path);
  } catch (error) {
    if (forEdit) throw error;
    return adoptOr(() => Promise.reject(error));
  }
  const expected = ticket.size !== undefined && ticket.size > 0 ? ticket.size : await listedSize(session, path);
  if (expected > 0) {
    if ((await fileSize(target)) === expected) return keep(expected);
  } else if (!forEdit) {
    const adopted = await adopt();
    if (adopted) return adopted;
  }
  // A write of this photo began while we asked: its copy is newer than the storage file.
  if (pathWriteBusy(path)) {
    const adopted = await adopt();
    if (adopted) return adopted;
  }
  try {
    await invoke("download_remote_file", {
      localPath: target,
      downloadUrl: ticket.url,
      authMode: ticket.mode,
      accessToken: ticket.accessToken,
      serverUrl: ticket.serverUrl,
      apiKey: ticket.apiKey,
      expectedSize: expected > 0 ? expected : null,
      progressId: null,
    });
  } catch (error) {
    if (forEdit) throw error;
    return adoptOr(() => Promise.reject(error));
  }
  return keep(expected > 0 ? expected : Math.max(0, await fileSize(target)));
}

export interface CopyOptions {
  // The caller is about to change the photo: never fall back to an unconfirmed older copy.
  forEdit?: boolean;
}

/** A local file for a storage photo (a local path is its own answer). */
export async function localCopyOfStorageFile(session: CopySession, path: string, { forEdit = false }: CopyOptions = {}): Promise<string> {
  if (!isStoragePath(path)) return path;
  const key = accountKey(session, path);
  for (let pending = fetches.get(key); pending; pending = fetches.get(key)) {
    if (!forEdit) return pending;
    await pending.catch(() => undefined);
  }
  const fetch = slot(() => fetchCopy(session, path, key, forEdit));
  fetches.set(key, fetch);
  try {
    return await fetch;
  } finally {
    if (fetches.get(key) === fetch) fetches.delete(key);
  }
}

/** The copy recorded for the photo in this account, if any. */
export const recordedViewerCopy = (session: Pick<Session, "serverUrl" | "username">, path: string): Copy | undefined =>
  copies.get(accountKey(session, path));

const sidecarNames = (localPath: string): string[] => {
  const dot = localPath.lastIndexOf(".");
  const slash = localPath.lastIndexOf("/");
  return [localPath, ...(dot > slash + 1 ? [`${localPath.slice(0, dot)}.xmp`] : []), `${localPath}.xmp`];
};

/** Drops the copy and pending fetch of the path (of one account, or of every account) and deletes the copy's files. */
export async function forgetViewerCopy(path: string, session?: Pick<Session, "serverUrl" | "username">): Promise<void> {
  const keys = session ? [accountKey(session, path)] : [...new Set([...copies.keys(), ...fetches.keys()])].filter((k) => k.endsWith(`\n${path}`));
  const removals: Promise<unknown>[] = [];
  for (const key of keys) {
    fetches.delete(key);
    const copy = copies.get(key);
    copies.delete(key);
    if (!copy) continue;
    for (const file of sidecarNames(copy.localPath)) removals.push(invoke("remove_local_file", { path: file }).catch(() => undefined));
  }
  await Promise.all(removals);
}

/** Test-only: forget every record (the page's life ends). */
export function resetViewerCopies(): void {
  copies.clear();
  fetches.clear();
  cacheFolder = null;
}
