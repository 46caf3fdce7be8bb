// Path rules shared by the viewer and its neighbours: local folders on this Mac and folders of the
// account's storage ("/Storage/…"), and how the Finder drive's local folder maps back to storage.
import { isStoragePath } from "../app/appSettings";

export { isStoragePath };

export const storageRootPath = "/Storage";

export type ViewerSource = "local" | "storage";

export interface ViewerFolder {
  source: ViewerSource;
  path: string;
}

/** One photo of the viewer: a local photo's id is its path, a storage photo's "remote:" + path. */
export interface ViewerPhoto {
  id: string;
  name: string;
  path: string;
  at: number;
}

// The photo files the viewer shows.
export const viewerPhotoExtensions: readonly string[] = [
  "jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "hif", "tif", "tiff", "bmp",
  "raw", "dng", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "pef", "raf",
  "3fr", "fff", "iiq", "mef", "mos", "mrw", "x3f", "erf", "srw",
];

// Camera RAW files: the service renders their previews itself.
export const rawPhotoExtensions: readonly string[] = [
  "raw", "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "pef",
  "ptx", "raf", "3fr", "fff", "iiq", "mef", "mos", "mrw", "x3f", "erf", "srw", "rwl",
];

export const viewerFolderPhotoLimit = 500;

const viewerPhotoSet = new Set(viewerPhotoExtensions);
const rawPhotoSet = new Set(rawPhotoExtensions);
const cloudStorageMarker = "/Library/CloudStorage/";

/** Every "\" becomes "/" and trailing slashes go; "/" when nothing is left. */
export function normalisePath(path: string): string {
  const trimmed = path.replace(/\\/g, "/").replace(/\/+$/, "");
  return trimmed === "" ? "/" : trimmed;
}

function storageWithoutTrailingSlash(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed === "" ? storageRootPath : trimmed;
}

export function pathBaseName(path: string): string {
  const segments = normalisePath(path).split("/").filter((s) => s !== "");
  return segments.at(-1) ?? path;
}

export function sameLocalPath(a: string, b: string): boolean {
  return normalisePath(a).toLowerCase() === normalisePath(b).toLowerCase();
}

export function viewerFolderKey(folder: ViewerFolder): string {
  if (folder.source === "local") return `local:${normalisePath(folder.path).toLowerCase()}`;
  return `storage:${storageWithoutTrailingSlash(folder.path)}`;
}

export function isUnderLocalPath(root: string, path: string): boolean {
  const base = normalisePath(root).toLowerCase();
  const target = normalisePath(path).toLowerCase();
  if (base === "/") return target.startsWith("/");
  return target === base || target.startsWith(`${base}/`);
}

/** The path's parent; a top-level path such as "/Storage" is its own parent. */
export function parentFolderPath(path: string): string {
  const normalised = normalisePath(path);
  const cut = normalised.lastIndexOf("/");
  return cut > 0 ? normalised.slice(0, cut) : normalised;
}

// `top` followed by each folder between it and `path` (a path strictly below `top`), `path` excluded.
function chainBelow(top: string, path: string): string[] {
  const inner = path.slice(top === "/" ? 1 : top.length + 1).split("/").filter((s) => s !== "");
  const chain = [top];
  for (let depth = 1; depth < inner.length; depth++) {
    chain.push(`${top === "/" ? "" : top}/${inner.slice(0, depth).join("/")}`);
  }
  return chain;
}

export function localAncestorChain(root: string, path: string): string[] {
  if (!isUnderLocalPath(root, path) || sameLocalPath(root, path)) return [];
  return chainBelow(normalisePath(root), normalisePath(path));
}

export function storageAncestorChain(path: string): string[] {
  if (!isStoragePath(path)) return [];
  const target = storageWithoutTrailingSlash(path);
  if (target === storageRootPath) return [storageRootPath];
  return chainBelow(storageRootPath, target);
}

export function pathExtension(path: string): string {
  const segment = normalisePath(path).split("/").at(-1) ?? "";
  const dot = segment.lastIndexOf(".");
  return dot > 0 ? segment.slice(dot + 1).toLowerCase() : "";
}

export function isViewerPhoto(name: string): boolean {
  return viewerPhotoSet.has(pathExtension(name));
}

export function isRawPhoto(name: string): boolean {
  return rawPhotoSet.has(pathExtension(name));
}

/** The Finder drive's folders under "Library/CloudStorage" carry one of these names. */
export function isProviderFolderName(name: string): boolean {
  return name.startsWith("Ferry Lane") || name.startsWith("FerryLane-") || name === "FerryLane";
}

/** The storage path of a file inside the Finder drive's local folder, else null. */
export function storagePathFromLocal(localPath: string): string | null {
  const path = localPath.replace(/\\/g, "/");
  if (path === storageRootPath || path.startsWith(`${storageRootPath}/`)) return storageWithoutTrailingSlash(path);
  const marker = path.indexOf(cloudStorageMarker);
  if (marker < 0) return null;
  const after = path.slice(marker + cloudStorageMarker.length);
  const cut = after.indexOf("/");
  const provider = cut < 0 ? after : after.slice(0, cut);
  if (!isProviderFolderName(provider)) return null;
  const rest = (cut < 0 ? "" : after.slice(cut)).replace(/^\/+|\/+$/g, "");
  return rest === "" ? storageRootPath : `${storageRootPath}/${rest.replace(/\/{2,}/g, "/")}`;
}

/** A modification time in milliseconds; values below 10,000,000,000 count as seconds. */
export function photoTimeMillis(entry: { modified?: unknown; last_modified?: unknown }): number {
  const raw = entry.modified ?? entry.last_modified;
  const value = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : Number.NaN;
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.round(value < 10_000_000_000 ? value * 1000 : value);
}

export interface WatchRow {
  source: string;
  path: string;
  nested?: boolean;
}

/** Whether a file arriving at `photoPath` lands straight in the open storage folder of a watch. */
export function isWatchedParentFolder(folder: ViewerFolder, watches: readonly WatchRow[], photoPath: string): boolean {
  if (folder.source !== "storage") return false;
  const open = storageWithoutTrailingSlash(folder.path);
  if (open !== parentFolderPath(photoPath)) return false;
  return watches.some((watch) => {
    if (watch.source !== "storage") return false;
    const watched = storageWithoutTrailingSlash(watch.path);
    return watched === open || (watch.nested === true && open.startsWith(`${watched}/`));
  });
}
