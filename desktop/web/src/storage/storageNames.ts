// Storage entries and names: which entries are folders, joining paths, and a free name in a
// folder.

export interface StorageEntry {
  name: string;
  path: string;
  size: number;
  mode?: number | string;
  last_modified?: string;
  [key: string]: unknown;
}

const folderType = 0o040000;
const highBit = 2 ** 31;

function modeNumber(mode: unknown): number | null {
  if (typeof mode === "number") return Number.isFinite(mode) ? Math.floor(mode) : null;
  if (typeof mode !== "string") return null;
  const text = mode.trim();
  if (/^[0-7]+$/.test(text)) return Number.parseInt(text, 8);
  if (/^\d+$/.test(text)) return Number.parseInt(text, 10);
  return null;
}

export function isStorageFolder(entry: Pick<StorageEntry, "size"> & { mode?: unknown }): boolean {
  if (entry.size === -1) return true;
  const mode = modeNumber(entry.mode);
  if (mode === null || mode < 0) return false;
  // The folder type bit, or the storage server's own directory bit 31.
  return Math.floor(mode / folderType) % 2 === 1 || Math.floor(mode / highBit) % 2 === 1;
}

export function joinStoragePath(folder: string, name: string): string {
  const base = folder.replace(/\/+$/, "");
  return `${base}/${name}`;
}

/** The Storage folder holding a path ("/" for a path at the top). */
export function storageParent(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

export function freeStorageName(name: string, inUse: Iterable<string>, now: () => number = Date.now): string {
  const taken = new Set(inUse);
  if (!taken.has(name)) return name;
  const dot = name.lastIndexOf(".");
  const [base, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 2; n <= 999; n++) {
    const candidate = `${base} (${n})${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
  return `${base}-${now()}${ext}`;
}
