// Copying or moving photos dropped from the sheet onto a folder row, in all four directions
// between this Mac and the account's storage. Each photo is tried and failures are collected;
// a small pool of workers takes the photos in order.
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { invoke } from "../shell/ipc";
import { safeFileName } from "../storage/localNames";
import { createStorageFolder, copyStorageFile, downloadTarget, listStorageFolder, moveStorageFile, removeStorageFile } from "../storage/storageFiles";
import { freeStorageName, joinStoragePath, storageParent } from "../storage/storageNames";
import { dropTransfer, markActive } from "../storage/transferBoard";
import { uploadLocalPath } from "../storage/uploadClient";
import { normalisePath, parentFolderPath, pathBaseName, sameLocalPath, type ViewerFolder, type ViewerSource } from "./storagePaths";

export interface TransferResult {
  done: number;
  removed: string[];
  errors: string[];
}

export interface DraggedPhotos {
  source: ViewerSource;
  paths: readonly string[];
}

export const signInToTransfer = "Sign in to move photos to or from Ferry Lane.";
export const incompleteCopyText = "The saved copy is incomplete.";

/** Runs `work` over the items with at most `width` at once, each worker taking the next in order. */
export async function runPool<T>(items: readonly T[], width: number, work: (item: T, index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      await work(items[index]!, index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, worker));
}

// The storage operations a transfer uses; tests hand in their own.
export interface StorageOps {
  ensureFolder(session: Session, folder: string): Promise<void>;
  list(session: Session, folder: string): Promise<{ name: string; size?: number | null }[]>;
  copy(session: Session, from: string, to: string): Promise<void>;
  move(session: Session, from: string, to: string): Promise<void>;
  remove(session: Session, path: string): Promise<void>;
  upload(session: Session, folder: string, localPath: string, fileName: string): Promise<void>;
  downloadTicket(session: Session, path: string): Promise<{ mode: string; url: string; accessToken: string | null; apiKey: string | null; serverUrl: string; size?: number }>;
}

export const storageOps: StorageOps = {
  ensureFolder: createStorageFolder,
  list: listStorageFolder,
  copy: copyStorageFile,
  move: moveStorageFile,
  remove: removeStorageFile,
  upload: async (session, folder, localPath, fileName) => void (await uploadLocalPath(session, folder, localPath, { fileName })),
  downloadTicket: downloadTarget,
};

const sameFolder = (source: ViewerSource, a: string, b: string): boolean =>
  source === "local" ? sameLocalPath(a, b) : normalisePath(a) === normalisePath(b);

/** The dragged photos that do not already lie directly in the target. */
export const photosToTransfer = (dragged: DraggedPhotos, target: ViewerFolder): string[] =>
  dragged.paths.filter((path) => dragged.source !== target.source || !sameFolder(target.source, parentFolderPath(path), target.path));

type Job = (path: string, result: TransferResult) => Promise<void>;

// Names taken in the photos' order, so the pool's timing never changes who gets "(2)".
async function freeNames(session: Session, ops: StorageOps, folder: string, paths: readonly string[]): Promise<string[]> {
  await ops.ensureFolder(session, folder);
  const taken = (await ops.list(session, folder)).map((entry) => entry.name);
  return paths.map((path) => {
    const name = freeStorageName(safeFileName(pathBaseName(path)), taken);
    taken.push(name);
    return name;
  });
}

function localToLocal(copy: boolean, folder: string): Job {
  return async (path, result) => {
    try {
      await invoke(copy ? "copy_local_file" : "move_local_file", { sourcePath: path, destFolder: folder });
      result.done++;
      if (!copy) result.removed.push(path);
    } catch (error) {
      result.errors.push(failureText(error, "Could not transfer that photo."));
    }
  };
}

async function sizesOf(session: Session, ops: StorageOps, paths: readonly string[]): Promise<Map<string, number>> {
  const sizes = new Map<string, number>();
  for (const folder of new Set(paths.map(storageParent))) {
    const entries = await ops.list(session, folder).catch(() => []);
    for (const entry of entries) if (typeof entry.size === "number") sizes.set(joinStoragePath(folder, entry.name), entry.size);
  }
  return sizes;
}

async function downloadOne(session: Session, ops: StorageOps, path: string, folder: string, expected: number | null): Promise<string> {
  const id = `viewer-download:${path}`;
  const name = pathBaseName(path);
  void markActive({ id, direction: "download", name, source: "Viewer", bytesTotal: 0 }).catch(() => undefined);
  try {
    const localPath = await invoke<string>("unique_local_destination", { destFolder: folder, fileName: name });
    const ticket = await ops.downloadTicket(session, path);
    await invoke("download_remote_file", {
      localPath, downloadUrl: ticket.url, authMode: ticket.mode, accessToken: ticket.accessToken,
      serverUrl: ticket.serverUrl, apiKey: ticket.apiKey, expectedSize: expected, progressId: id,
    });
    return localPath;
  } finally {
    void dropTransfer(id).catch(() => undefined);
  }
}

async function storageToLocal(session: Session, ops: StorageOps, copy: boolean, folder: string, paths: readonly string[]): Promise<Job> {
  const sizes = await sizesOf(session, ops, paths);
  return async (path, result) => {
    const name = pathBaseName(path);
    const listed = sizes.get(path);
    const expected = listed !== undefined && listed > 0 ? listed : null;
    let localPath: string;
    try {
      localPath = await downloadOne(session, ops, path, folder, expected);
    } catch (error) {
      result.errors.push(failureText(error, "Could not save that photo."));
      return;
    }
    if (copy) return void result.done++;
    // A download cut short must never cost the original: delete only a copy of the listed size.
    try {
      const saved = await invoke<number>("local_file_size", { path: localPath }).then(Number, () => -1);
      if (expected === null || saved !== expected) throw new Error(incompleteCopyText);
      await ops.remove(session, path);
      result.done++;
    } catch (error) {
      result.errors.push(`Saved ${name}, but it is still in Ferry Lane. ${failureText(error, "Could not remove the original.")}`);
    }
  };
}

async function localToStorage(session: Session, ops: StorageOps, copy: boolean, folder: string, paths: readonly string[]): Promise<Job> {
  const names = new Map((await freeNames(session, ops, folder, paths)).map((name, i) => [paths[i]!, name]));
  return async (path, result) => {
    const name = names.get(path)!;
    try {
      await ops.upload(session, folder, path, name);
    } catch (error) {
      result.errors.push(failureText(error, "Could not send that photo."));
      return;
    }
    if (copy) return void result.done++;
    try {
      await invoke("remove_local_file", { path });
      result.done++;
      result.removed.push(path);
    } catch (error) {
      result.errors.push(`Sent ${pathBaseName(path)}, but it is still on this Mac. ${failureText(error, "Could not remove the original.")}`);
    }
  };
}

async function storageToStorage(session: Session, ops: StorageOps, copy: boolean, folder: string, paths: readonly string[]): Promise<Job> {
  const names = new Map((await freeNames(session, ops, folder, paths)).map((name, i) => [paths[i]!, name]));
  return async (path, result) => {
    try {
      await (copy ? ops.copy : ops.move)(session, path, joinStoragePath(folder, names.get(path)!));
      result.done++;
    } catch (error) {
      result.errors.push(failureText(error, "Could not transfer that photo."));
    }
  };
}

export interface TransferRequest {
  session: Session | null;
  dragged: DraggedPhotos;
  target: ViewerFolder;
  copy: boolean;
  ops?: StorageOps;
}

/** Copies or moves the photos not already in the target; the whole failing throws. */
export async function transferPhotos({ session, dragged, target, copy, ops = storageOps }: TransferRequest): Promise<TransferResult> {
  const result: TransferResult = { done: 0, removed: [], errors: [] };
  const paths = photosToTransfer(dragged, target);
  if (paths.length === 0) return result;
  const folder = target.source === "storage" ? normalisePath(target.path) : target.path;
  if (dragged.source === "local" && target.source === "local") {
    await runPool(paths, 3, (path) => localToLocal(copy, folder)(path, result));
    return result;
  }
  if (!session) return { ...result, errors: [signInToTransfer] };
  const [job, width] =
    dragged.source === "storage" && target.source === "storage" ? [await storageToStorage(session, ops, copy, folder, paths), 3]
    : dragged.source === "local" ? [await localToStorage(session, ops, copy, folder, paths), 2]
    : [await storageToLocal(session, ops, copy, folder, paths), 2];
  await runPool(paths, width, (path) => job(path, result));
  return result;
}

export const photoCount = (n: number): string => (n === 1 ? "1 photo" : `${n} photos`);
