// The settings workspace's "Local storage" card: what the app keeps on this Mac, the caption
// cache limit, and clearing the cache. One storage action runs at a time.
import { signal } from "@preact/signals";
import { failureText } from "../failureText";
import { clearCaptionImageCache, loadAppStorageUsage, pruneCaptionImageCache } from "../../caption/captionCache";
import type { StorageUsage } from "../../caption/storageUsage";

export { readStorageUsage, zeroUsage, type StorageUsage } from "../../caption/storageUsage";

export interface LimitChoice {
  mb: number;
  label: string;
}

const fixedChoices: readonly LimitChoice[] = [
  { mb: 250, label: "250 MB" },
  { mb: 500, label: "500 MB" },
  { mb: 1024, label: "1 GB" },
  { mb: 2048, label: "2 GB" },
  { mb: 5120, label: "5 GB" },
  { mb: 0, label: "Unlimited" },
];

/** The fixed choices, with a stored limit that is not one of them added at the top. */
export function cacheLimitChoices(storedMb: number): LimitChoice[] {
  if (fixedChoices.some((choice) => choice.mb === storedMb)) return [...fixedChoices];
  return [{ mb: storedMb, label: `${storedMb} MB` }, ...fixedChoices];
}

export const bytesPerMb = 1_048_576;

/** The cache's share of its limit in percent (at most 100), or null without a limit. */
export function cacheLimitPercent(cacheBytes: number, limitMb: number): number | null {
  if (limitMb <= 0) return null;
  return Math.min(100, (cacheBytes / (limitMb * bytesPerMb)) * 100);
}

export const fileCountText = (n: number): string => (n === 1 ? "1 file" : `${n} files`);

export type StorageAction = "measure" | "limit" | "clear";

export interface StorageCardDeps {
  saveCacheLimit(mb: number): Promise<unknown>;
  confirmClear(question: string): Promise<boolean>;
}

export const clearQuestion = "Clear cached thumbnails and previews? They will download again the next time you view them.";

export function createStorageCard(deps: StorageCardDeps) {
  // Null until measured, and after a measurement failed: nothing is shown as measured then.
  const usage = signal<StorageUsage | null>(null);
  const busy = signal<StorageAction | null>(null);
  const error = signal<string | null>(null);
  const notice = signal<string | null>(null);

  async function run(action: StorageAction, body: () => Promise<string | null>, fallback: string): Promise<void> {
    if (busy.value) return;
    busy.value = action;
    error.value = null;
    notice.value = null;
    try {
      notice.value = await body();
    } catch (failure) {
      error.value = failureText(failure, fallback);
    } finally {
      busy.value = null;
    }
  }

  async function measureNow(): Promise<void> {
    try {
      usage.value = await loadAppStorageUsage();
    } catch (failure) {
      usage.value = null;
      throw failure;
    }
  }

  return {
    usage,
    busy,
    error,
    notice,
    measure: () =>
      run(
        "measure",
        async () => {
          await measureNow();
          return null;
        },
        "Could not measure app storage",
      ),
    setLimit: (mb: number) =>
      run(
        "limit",
        async () => {
          await deps.saveCacheLimit(mb);
          if (mb > 0) {
            usage.value = await pruneCaptionImageCache(mb * bytesPerMb);
            return "Cache limit saved. Older images were removed if needed.";
          }
          await measureNow();
          return "Cache limit removed.";
        },
        "Could not save cache limit",
      ),
    clear: async () => {
      if (busy.value) return;
      if (!(await deps.confirmClear(clearQuestion))) return;
      await run(
        "clear",
        async () => {
          usage.value = await clearCaptionImageCache();
          return "Cache cleared.";
        },
        "Could not clear cache",
      );
    },
  };
}

export type StorageCard = ReturnType<typeof createStorageCard>;
