// The memory bound of a page's preview cache: previews are Base64 JPEGs of a megabyte or more,
// so following a long shoot would otherwise keep every one for the page's life. The least
// recently used previews go first; the shot on screen and its neighbours are always kept.
export const previewBudgetBytes = 256 * 1024 * 1024;
export const keptNeighbours = 6;

export interface PreviewBudget {
  /** Records a use of the path's preview of `bytes`; returns the paths to drop now. */
  use(path: string, bytes: number): string[];
  /** Records a read of a cached preview, making it the most recently used. */
  touch(path: string): void;
  forget(path: string): void;
  /** Keeps the shot at `index` and the 6 on each side; returns the paths to drop now. */
  keepAround(paths: readonly string[], index: number): string[];
  readonly total: number;
  clear(): void;
}

export function createPreviewBudget(limit = previewBudgetBytes): PreviewBudget {
  // Map order is use order: the first entry is the least recently used.
  const sizes = new Map<string, number>();
  let kept = new Set<string>();
  let total = 0;

  const overflow = (): string[] => {
    const dropped: string[] = [];
    for (const [path, size] of sizes) {
      if (total <= limit) break;
      if (kept.has(path)) continue;
      sizes.delete(path);
      total -= size;
      dropped.push(path);
    }
    return dropped;
  };

  return {
    use(path, bytes) {
      total -= sizes.get(path) ?? 0;
      sizes.delete(path);
      sizes.set(path, bytes);
      total += bytes;
      return overflow();
    },
    touch(path) {
      const size = sizes.get(path);
      if (size === undefined) return;
      sizes.delete(path);
      sizes.set(path, size);
    },
    forget(path) {
      total -= sizes.get(path) ?? 0;
      sizes.delete(path);
    },
    keepAround(paths, index) {
      kept = new Set(paths.slice(Math.max(0, index - keptNeighbours), Math.max(0, index + keptNeighbours + 1)));
      return overflow();
    },
    get total() {
      return total;
    },
    clear() {
      sizes.clear();
      kept = new Set();
      total = 0;
    },
  };
}
