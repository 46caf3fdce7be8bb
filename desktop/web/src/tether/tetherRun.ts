// The main window's tether run: the camera server runs while a member is signed in, the main
// screen shows, tethering is on and a folder is set. A change of any input it starts with stops
// the server first and then starts it again with the new values.
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import type { TetherStartSettings } from "./tetherCalls";

export interface TetherRunDeps {
  start(settings: TetherStartSettings): Promise<unknown>;
  stop(): Promise<unknown>;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
}

export interface TetherWish {
  member: string | null;
  onScreen: boolean;
  settings: AppSettings;
}

const startKeys = [
  "tetherFolder", "tetherPort", "tetherUsername", "tetherPassword", "tetherMode", "tetherEthernetService", "tetherKeepOnCard",
] as const;

export const shouldTether = ({ member, onScreen, settings }: TetherWish): boolean =>
  onScreen && member !== null && settings.tethering && settings.tetherFolder.trim() !== "";

// Every input the run restarts on, or "off" when it should not run.
export function runKey(wish: TetherWish): string {
  if (!shouldTether(wish)) return "off";
  const settings = normalizeAppSettings(wish.settings);
  return JSON.stringify([wish.member, ...startKeys.map((key) => settings[key])]);
}

export interface TetherRun {
  /** Applies the newest wish; the same inputs twice do nothing. */
  follow(wish: TetherWish): void;
  /** Follows the wish and answers the start it leads to; a failed start rejects. */
  startNow(wish: TetherWish): Promise<void>;
  /** Resolves once every stop and start asked for so far has finished. */
  settled(): Promise<void>;
}

export function createTetherRun(deps: TetherRunDeps): TetherRun {
  let last: string | null = null;
  let queue: Promise<void> = Promise.resolve();
  // The start of the newest wish, which the user's own start waits for.
  let started: Promise<void> = Promise.resolve();
  function follow(wish: TetherWish): void {
    const key = runKey(wish);
    if (key === last) return;
    last = key;
    const settings = normalizeAppSettings(wish.settings);
    const run = queue.then(async () => {
      await deps.stop().catch(() => undefined);
      if (key === "off") return;
      // A newer wish came while this one waited: that one decides.
      if (key !== last) throw new Error("Tethering changed before it started");
      await deps.start(settings);
    });
    started = run;
    queue = run.catch(async (error: unknown) => {
      if (key === "off" || key !== last) return;
      console.warn("[tether] start failed", String(error));
      await deps.saveSettings({ tethering: false }).catch(() => undefined);
    });
  }
  return {
    follow,
    startNow(wish) {
      follow(wish);
      return started;
    },
    settled: () => queue,
  };
}
