// Photos whose scan keeps failing: each try waits twice as long as the one before (up to five
// minutes) while the photo keeps its size, and a failure is announced once per size and text.
// A photo that changes size starts afresh.
export const firstRetryMs = 4_000;
export const longestRetryMs = 300_000;

interface Failing {
  size: number;
  delay: number;
  until: number;
  announced: Set<string>;
}

export function createScanRetries(now: () => number) {
  const failing = new Map<string, Failing>();

  return {
    /** Whether the photo at this size must still wait before its next try. */
    waiting(path: string, size: number): boolean {
      const entry = failing.get(path);
      return entry !== undefined && entry.size === size && now() < entry.until;
    },
    /** Notes a failure; true when this text has not been announced for this size yet. */
    failed(path: string, size: number, message: string): boolean {
      const earlier = failing.get(path);
      const entry = earlier && earlier.size === size ? earlier : { size, delay: 0, until: 0, announced: new Set<string>() };
      entry.delay = entry.delay === 0 ? firstRetryMs : Math.min(entry.delay * 2, longestRetryMs);
      entry.until = now() + entry.delay;
      failing.set(path, entry);
      if (entry.announced.has(message)) return false;
      entry.announced.add(message);
      return true;
    },
    succeeded(path: string): void {
      failing.delete(path);
    },
    clear(): void {
      failing.clear();
    },
  };
}

export type ScanRetries = ReturnType<typeof createScanRetries>;
