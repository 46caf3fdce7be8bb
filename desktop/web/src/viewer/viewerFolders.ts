// The photo lists of a viewer folder, the places and sub-folders of the folder tree, and the
// storage files the Finder drive already holds on this Mac.
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { listStorageFolder } from "../storage/storageFiles";
import { isStorageFolder } from "../storage/storageNames";
import {
  isStoragePath, isViewerPhoto, parentFolderPath, photoTimeMillis, sameLocalPath, storagePathFromLocal,
  type ViewerFolder, type ViewerPhoto,
} from "./storagePaths";

interface LocalFileEntry {
  name: string;
  path: string;
  modified?: number;
}

export async function isLocalFolder(path: string): Promise<boolean> {
  return invoke("list_local_child_dirs", { path }).then(() => true, () => false);
}

/** The folder the user typed or chose: a storage folder when it lies in the Finder drive. */
export async function resolveChosenFolder(text: string): Promise<ViewerFolder | null> {
  const path = text.trim();
  if (path === "" || !(await isLocalFolder(path))) return null;
  const storage = storagePathFromLocal(path);
  return storage ? { source: "storage", path: storage } : { source: "local", path };
}

export async function listLocalPhotos(folder: string): Promise<ViewerPhoto[]> {
  const entries = await invoke<LocalFileEntry[]>("list_local_files", { path: folder, recursive: false });
  return entries
    .filter((entry) => isViewerPhoto(entry.name))
    .map((entry) => ({ id: entry.path, name: entry.name, path: entry.path, at: photoTimeMillis(entry) }));
}

export const listChildFolders = (folder: string): Promise<unknown[]> => invoke("list_local_child_dirs", { path: folder });

export const listPlaces = (): Promise<unknown[]> => invoke("list_local_places");

export async function listStoragePhotos(session: Session, folder: string): Promise<ViewerPhoto[]> {
  const entries = await listStorageFolder(session, folder);
  return entries
    .filter((entry) => !isStorageFolder(entry) && isViewerPhoto(entry.name))
    .map((entry) => ({ id: `remote:${entry.path}`, name: entry.name, path: entry.path, at: photoTimeMillis(entry) }));
}

/** The listing with the extra photos of the same folder put in (a same path replaces its entry). */
export function mergeFolderPhotos(photos: readonly ViewerPhoto[], extra: readonly ViewerPhoto[], folder: string): ViewerPhoto[] {
  const here = extra.filter((photo) => sameLocalPath(parentFolderPath(photo.path), folder));
  const replaced = new Set(here.map((photo) => photo.path.toLowerCase()));
  return [...photos.filter((photo) => !replaced.has(photo.path.toLowerCase())), ...here];
}

// Only positive answers are kept: a file the drive holds stays there for the page's life.
const materialized = new Map<string, string>();

export async function findMaterializedFiles(paths: readonly string[]): Promise<Record<string, string>> {
  const found: Record<string, string> = {};
  const unknown: string[] = [];
  for (const path of paths) {
    if (!isStoragePath(path)) continue;
    const known = materialized.get(path);
    if (known) found[path] = known;
    else if (!unknown.includes(path)) unknown.push(path);
  }
  if (unknown.length === 0) return found;
  try {
    const answer = await invoke<Record<string, unknown>>("materialized_storage_files", { paths: unknown });
    for (const [path, local] of Object.entries(answer ?? {})) {
      if (typeof local !== "string" || local === "") continue;
      materialized.set(path, local);
      found[path] = local;
    }
  } catch {
    // The known answers still help; the rest show from storage.
  }
  return found;
}
