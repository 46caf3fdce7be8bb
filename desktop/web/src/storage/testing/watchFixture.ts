// What the watcher tests share: a clock the test moves by hand, a fake shell with the clock
// commands answered, and a store of the watchers' seen records.
import { createSettingsModule } from "../../app/settingsStore";
import { createFakeShell } from "../../shell/fakeShell";
import { memoryStore } from "../../shell/keyValueStore";
import type { WatchClock } from "../watchTicks";

export function manualClock(start = 1_000_000) {
  let now = start;
  const timers: { ms: number; tick: () => void; next: number }[] = [];
  const clock: WatchClock & { advance(ms: number): void; timers: typeof timers } = {
    now: () => now,
    every(ms, tick) {
      const timer = { ms, tick, next: now + ms };
      timers.push(timer);
      return () => void timers.splice(timers.indexOf(timer), 1);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
        if (!due) break;
        now = due.next;
        due.next += due.ms;
        due.tick();
      }
      now = end;
    },
    timers,
  };
  return clock;
}

/** A fake shell installed as the page's, answering the clock and board commands with null. */
export function watchShell(clockCommands: readonly string[]) {
  const shell = createFakeShell();
  for (const command of [...clockCommands, "transfer_sync", "play_notification_sound", "present_status_alert", "dialog.message"])
    shell.handle(command, () => null);
  const uninstall = shell.install("main");
  const calls = (command: string) => shell.calls.filter((call) => call.command === command).map((call) => call.args as Record<string, unknown>);
  return { shell, uninstall, calls };
}

export function seenStore(initial: Record<string, unknown> = {}) {
  const store = memoryStore(initial);
  return { store, settings: createSettingsModule(store) };
}

/** Lets every queued promise callback run. */
export const settle = async (): Promise<void> => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
};
