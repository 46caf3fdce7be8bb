// What the watch workers share: the back end's clock that wakes them while the
// window is hidden (with a timer of their own when it cannot be had), their time source,
// and a queue that runs a few transfers at a time.
import { invoke, listen } from "../shell/ipc";
import type { CommandName } from "../shell/commands";
import { QuotaExceededUploadError, showQuotaNotice, type QuotaKind } from "./quotaNotice";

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

export const heartbeatMs = 5000;

/** The back end's 5 s watch heartbeat, logged under `logName` when a timer has to stand in. */
export const watchHeartbeat = (logName: string): TickSource => ({
  event: "watch-heartbeat",
  start: "start_watch_heartbeat",
  startArgs: { intervalMs: heartbeatMs },
  stop: "stop_watch_heartbeat",
  fallbackMs: heartbeatMs,
  fallbackLog: `[${logName}] native heartbeat failed, falling back to setInterval`,
});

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

export interface WatchRunSteps {
  source: TickSource;
  clock: WatchClock;
  /** Loads what the run remembers and takes in what is there at start. */
  begin(): Promise<void>;
  pollOnce(): Promise<void>;
  /** A failed begin or poll. */
  failed(error: unknown): void;
  /** Hooks the poll up to more than the clock; gives the undo. */
  install?(poll: () => void): () => void;
  /** What a stop forgets besides the clock. */
  stopped?(): void;
}

/**
 * One run of a watch: begin, then a poll on every tick until stopped. A poll is skipped while
 * another runs, so a tick that comes during a long poll costs nothing.
 */
export function createWatchRun(steps: WatchRunSteps) {
  let running = false;
  let polling = false;
  let release: (() => void) | null = null;

  async function poll(): Promise<void> {
    if (polling || !running) return;
    polling = true;
    try {
      await steps.pollOnce();
    } catch (error) {
      steps.failed(error);
    } finally {
      polling = false;
    }
  }

  function stop(): void {
    running = false;
    release?.();
    release = null;
    steps.stopped?.();
  }

  const tick = () => void poll();
  return {
    async start(): Promise<void> {
      running = true;
      await steps.begin().catch(steps.failed);
      release?.();
      release = null;
      if (!running) return;
      const uninstall = steps.install?.(tick);
      const stopTicks = await startTicks(steps.source, tick, steps.clock);
      release = () => {
        uninstall?.();
        stopTicks();
      };
      if (!running) stop();
    },
    stop,
    pollNow: poll,
  };
}

/** Forgets what waits for files that are gone. */
export function forgetUnlisted(pending: Map<string, unknown>, files: readonly { path: string }[]): void {
  const listed = new Set(files.map((file) => file.path));
  for (const path of pending.keys()) if (!listed.has(path)) pending.delete(path);
}

export interface PassingFailures {
  /** Texts of failures that pass by themselves: logged, not reported. */
  texts: readonly string[];
  log(name: string, message: string): string;
  /** The allowance notice's kind; the error's own when absent. */
  quotaKind?: QuotaKind;
}

/**
 * The message a failed transfer of `name` reports, or null when it stays quiet: the file waits
 * for a later try either way. A full allowance also shows its notice.
 */
export function reportedFailure(error: unknown, name: string, passing: PassingFailures): string | null {
  const message = messageOf(error);
  if (error instanceof QuotaExceededUploadError) {
    void showQuotaNotice(passing.quotaKind ?? error.kind, error.planKey, message);
    return message;
  }
  const lower = message.toLowerCase();
  if (passing.texts.some((text) => lower.includes(text))) {
    console.warn(passing.log(name, message));
    return null;
  }
  return message || "Unknown error";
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
