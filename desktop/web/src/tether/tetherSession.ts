// What the main window keeps of tethering: the run that follows the settings, the photos
// ingested in this run (count, last one, the newest shots) and the handlers the Tethering
// page calls to start and stop.
import { effect, signal, type Signal } from "@preact/signals";
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import type { TetherShot } from "./ingest";
import { createTetherRun, type TetherRun } from "./tetherRun";
import type { TetherStartSettings } from "./tetherCalls";

export const shotsKept = 500;

export interface TetherCommands {
  start(settings: TetherStartSettings): Promise<unknown>;
  stop(): Promise<unknown>;
}

export interface TetherSessionDeps {
  commands: TetherCommands;
  session: Signal<Session | null>;
  settings: Signal<AppSettings>;
  // Rejects with the store's failure.
  saveSettings(patch: Partial<AppSettings>): Promise<void>;
}

export type LastTether = Pick<TetherShot, "name" | "path" | "at">;

export function createTetherSession(deps: TetherSessionDeps) {
  const tetherCount = signal(0);
  const lastTether = signal<LastTether | null>(null);
  const tetherShots = signal<readonly TetherShot[]>([]);
  const run: TetherRun = createTetherRun({ ...deps.commands, saveSettings: deps.saveSettings });
  const member = () => deps.session.value?.memberId ?? null;

  function clear(): void {
    tetherCount.value = 0;
    lastTether.value = null;
    tetherShots.value = [];
  }

  return {
    tetherCount,
    lastTether,
    tetherShots,
    run,
    /** Keeps the run in step with the session, the settings and whether the main screen shows. */
    followSettings(onScreen: () => boolean): () => void {
      return effect(() => run.follow({ member: member(), onScreen: onScreen(), settings: deps.settings.value }));
    },
    async onStartTether(settings: AppSettings): Promise<void> {
      const wanted = { ...settings, tethering: true };
      await run.startNow({ member: member(), onScreen: true, settings: wanted });
      await deps.saveSettings(wanted);
      tetherCount.value = 0;
      lastTether.value = null;
    },
    async onStopTether(): Promise<void> {
      await deps.commands.stop().catch(() => undefined);
      await deps.saveSettings({ tethering: false });
    },
    /** Sign-out and stop-all: the server goes, whatever the settings say next. */
    stop: (): Promise<void> => deps.commands.stop().then(() => undefined, () => undefined),
    received(shot: TetherShot): void {
      tetherCount.value += 1;
      lastTether.value = { name: shot.name, path: shot.path, at: shot.at };
      tetherShots.value = [...tetherShots.value, shot].slice(-shotsKept);
    },
    removeShots(paths: readonly string[]): void {
      const gone = new Set(paths);
      tetherShots.value = tetherShots.value.filter((shot) => !gone.has(shot.path));
    },
    clear,
  };
}
export type TetherSession = ReturnType<typeof createTetherSession>;
