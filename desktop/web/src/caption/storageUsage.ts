// What the back end measures of the app's own storage and its caption cache.
export interface StorageUsage {
  appBytes: number;
  cacheBytes: number;
  thumbsBytes: number;
  previewsBytes: number;
  otherCacheBytes: number;
  cacheFiles: number;
}

export const zeroUsage = (): StorageUsage => ({ appBytes: 0, cacheBytes: 0, thumbsBytes: 0, previewsBytes: 0, otherCacheBytes: 0, cacheFiles: 0 });

export function readStorageUsage(reply: unknown): StorageUsage {
  const usage = zeroUsage();
  if (typeof reply !== "object" || reply === null) return usage;
  for (const key of Object.keys(usage) as (keyof StorageUsage)[]) {
    const value = (reply as Record<string, unknown>)[key];
    if (typeof value === "number" && Number.isFinite(value) && value > 0) usage[key] = value;
  }
  return usage;
}
