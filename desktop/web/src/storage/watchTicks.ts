// What the two watch-folder workers share: the back end's clock that wakes them while the
// window is hidden (with a timer of their own when it cannot be had), their time source,
// and a queue that runs a few transfers at a time.
import { invoke, listen } from "../shell/ipc";
import type { CommandName } from "../shell/commands";

export interface WatchClock {
  now(): number;
  /** Calls `tick` every `ms` until the returned function runs. */
  every(ms: number, tick: () => void): () => void;
}

export const systemClock: WatchClock = {
  now: () => Date.now(),
  every(ms, tick) {
    const timer = setInterval(tick, ms);
    return () => clearInterval(timer);
  },
};

export interface TickSource {
  event: string;
  start: CommandName;
  startArgs?: Record<string, unknown>;
  stop: CommandName;
  fallbackMs: number;
  fallbackLog: string;
}

/**
 * Polls on each of the back end's ticks, holding its clock once; when the clock cannot be
 * started, polls from a timer of its own and once at once. The returned function releases
 * whatever was held.
 */
export async function startTicks(source: TickSource, poll: () => void, clock: WatchClock): Promise<() => void> {
  let stopped = false;
  let held = false;
  let cancelTimer: (() => void) | null = null;
  const unlisten = await listen(source.event, () => poll()).catch(() => null);
  try {
    await invoke(source.start, source.startArgs ?? {});
    held = true;
  } catch {
    console.warn(source.fallbackLog);
    cancelTimer = clock.every(source.fallbackMs, poll);
    poll();
  }
  return () => {
    if (stopped) return;
    stopped = true;
    void unlisten?.();
    cancelTimer?.();
    if (held) void invoke(source.stop).catch(() => undefined);
  };
}

/** Runs `work` over the items with at most `limit` running at once, in order of the list. */
export async function eachLimited<T>(items: readonly T[], limit: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await work(items[next++]!);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}

export const transfersAtOnce = 4;

export const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "");
