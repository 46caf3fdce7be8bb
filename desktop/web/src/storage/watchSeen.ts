// The sizes a watch has handled, by path: −1 means handled without a size, never again.

export type SeenSizes = Map<string, number>;

/** Records a handled size; the entry moves to the newest end, which is what the store keeps. */
export function markSeen(seen: SeenSizes, path: string, size: number): void {
  seen.delete(path);
  seen.set(path, size > 0 ? size : -1);
}

/** A file is new when it has no entry, or an entry of 0 or more below its size. */
export function isNewSize(seen: SeenSizes, path: string, size: number): boolean {
  const known = seen.get(path);
  if (known === undefined) return true;
  return known >= 0 && known < size;
}

/** Puts the files present when watching starts into seen, so that only later ones count. */
export function seedSeen(seen: SeenSizes, files: readonly { path: string; size: number }[]): void {
  for (const file of files) if (!seen.has(file.path)) seen.set(file.path, file.size < 0 ? -1 : file.size);
}
