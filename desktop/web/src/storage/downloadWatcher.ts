// Auto-download: polls one Storage folder on the back end's watch heartbeat and downloads each
// new or grown file, once its size has held for two polls, into the local folder; then moves
// it inside Storage when the settings ask for that.
import { downloadMoveTarget, type AppSettings } from "../app/appSettings";
import { SessionInvalidatedError, type Session } from "../app/session";
import { scopeKey, type SettingsModule } from "../app/settingsStore";
import { notificationSound, statusAlert } from "../app/transferAlerts";
import { invoke } from "../shell/ipc";
import { localDestination } from "./localNames";
import { downloadTarget, listStorageFolder, moveIntoFolder, type TransferTarget } from "./storageFiles";
import { isStorageFolder, type StorageEntry } from "./storageNames";
import { clearQueued, dropTransfer, markActive, replaceQueued } from "./transferBoard";
import { watchFailure, type FailureFacts, type WatchFailure } from "./watchFailure";
import { isNewSize, markSeen, seedSeen, type SeenSizes } from "./watchSeen";
import { createWatchRun, eachLimited, forgetUnlisted, messageOf, reportedFailure, systemClock, transfersAtOnce, watchHeartbeat, type PassingFailures, type WatchClock } from "./watchTicks";

export interface FinishedFile {
  name: string;
  path: string;
  at: number;
}

export type SeenStore = Pick<SettingsModule, "loadSeenPaths" | "saveSeenPaths" | "loadPendingDownloadMoves" | "savePendingDownloadMoves">;

export interface DownloadStorage {
  list(session: Session, folder: string): Promise<StorageEntry[]>;
  target(session: Session, path: string): Promise<TransferTarget>;
  moveIntoFolder(session: Session, path: string, name: string, folder: string): Promise<void>;
}

const storageClient: DownloadStorage = { list: listStorageFolder, target: downloadTarget, moveIntoFolder };

export interface DownloadWatcherOptions {
  session: Session | (() => Session);
  settings: AppSettings;
  store: SeenStore;
  onPoll?(count: number): void;
  onDownload?(file: FinishedFile): void;
  onFailure?(failure: WatchFailure): void;
  storage?: DownloadStorage;
  clock?: WatchClock;
}

// The back end’s clock that wakes this watch while the window is hidden.
const heartbeat = watchHeartbeat("watcher");

const stablePolls = 2;
const source = "Auto-download";
const transient: PassingFailures = {
  texts: ["error decoding response body", "could not read file data", "incomplete download", "network error"],
  log: (name, message) => `[watcher] transient download failure for ${name}: ${message}`,
  quotaKind: "download",
};

interface Pending {
  size: number;
  stableCount: number;
}

const nameOf = (entry: StorageEntry): string => entry.name || entry.path;

export function createDownloadWatcher(options: DownloadWatcherOptions) {
  const { store } = options;
  // The session of the moment: its tokens are renewed while the watch runs.
  const current = options.session;
  const sessionOf = typeof current === "function" ? current : () => current;
  const storage = options.storage ?? storageClient;
  const clock = options.clock ?? systemClock;
  let settings = options.settings;
  const scope = scopeKey(sessionOf().serverUrl, settings.watchFolder);
  let seen: SeenSizes = new Map();
  let pendingMoves = new Set<string>();
  const pending = new Map<string, Pending>();
  // Until the files present at start are known, nothing counts as new.
  let seeded = false;
  let lastDownloadAt: number | null = null;
  let announcing: Promise<void> = Promise.resolve();

  const fail = (facts: FailureFacts): WatchFailure => watchFailure("download", facts, clock.now());
  const report = (failure: WatchFailure | null): void => {
    if (failure) options.onFailure?.(failure);
  };

  async function listFiles(): Promise<StorageEntry[]> {
    return (await storage.list(sessionOf(), settings.watchFolder)).filter((entry) => !isStorageFolder(entry));
  }

  function announce(name: string, at: number): Promise<void> {
    const { playSound, showAlerts, downloadAlertSleepMinutes } = settings;
    const pause = downloadAlertSleepMinutes > 0 ? downloadAlertSleepMinutes * 60_000 : 0;
    const quietSince = lastDownloadAt;
    // Every download restarts the quiet time, announced or not.
    lastDownloadAt = at;
    if (!playSound && !showAlerts) return announcing;
    if (pause > 0 && quietSince !== null && at - quietSince < pause) return announcing;
    announcing = announcing.then(async () => {
      if (playSound) await notificationSound();
      if (showAlerts) await statusAlert("File downloaded", name);
    });
    return announcing;
  }

  async function move(entry: StorageEntry, target: string): Promise<WatchFailure | null> {
    try {
      await storage.moveIntoFolder(sessionOf(), entry.path, nameOf(entry), target);
      pendingMoves.delete(entry.path);
      return null;
    } catch (error) {
      if (error instanceof SessionInvalidatedError) return null;
      pendingMoves.add(entry.path);
      const cause = messageOf(error) || "Could not move the file in Storage";
      const message = `Downloaded, but it could not be moved to ${target} in Storage. The app will try again. ${cause}`;
      return fail({ name: nameOf(entry), path: entry.path, message });
    }
  }

  async function download(entry: StorageEntry): Promise<WatchFailure | null> {
    const name = nameOf(entry);
    const id = `download:${entry.path}`;
    try {
      if (!settings.localFolder.trim()) throw new Error("Local destination folder is not set");
      void markActive({ id, direction: "download", name, source, bytesTotal: entry.size > 0 ? entry.size : 0 });
      const localPath = localDestination(settings.localFolder, name);
      const target = await storage.target(sessionOf(), entry.path);
      await invoke("download_remote_file", {
        localPath,
        downloadUrl: target.url,
        authMode: target.mode,
        accessToken: target.accessToken,
        serverUrl: target.serverUrl,
        apiKey: target.apiKey,
        expectedSize: entry.size > 0 ? entry.size : null,
        progressId: id,
      }).catch((error) => Promise.reject(error instanceof Error ? error : new Error(String(error))));
      markSeen(seen, entry.path, entry.size);
      pending.delete(entry.path);
      const moveTo = downloadMoveTarget(settings);
      const moveFailure = moveTo ? await move(entry, moveTo) : null;
      const at = clock.now();
      options.onDownload?.({ name, path: entry.path, at });
      void announce(name, at);
      return moveFailure;
    } catch (error) {
      return downloadFailed(entry, error);
    } finally {
      void dropTransfer(id);
    }
  }

  function downloadFailed(entry: StorageEntry, error: unknown): WatchFailure | null {
    if (error instanceof SessionInvalidatedError) return null;
    // Tried again after two more equal polls.
    pending.set(entry.path, { size: entry.size, stableCount: 0 });
    const message = reportedFailure(error, nameOf(entry), transient);
    return message === null ? null : fail({ name: nameOf(entry), path: entry.path, message });
  }

  // The files whose size has held long enough, after the pending sizes took this listing in.
  function readyFiles(files: readonly StorageEntry[]): StorageEntry[] {
    const ready: StorageEntry[] = [];
    for (const file of files) {
      if (pendingMoves.has(file.path) || !isNewSize(seen, file.path, file.size)) {
        pending.delete(file.path);
        continue;
      }
      if (!(file.size > 0)) continue;
      const known = pending.get(file.path);
      if (!known || known.size !== file.size) {
        pending.set(file.path, { size: file.size, stableCount: 1 });
        continue;
      }
      known.stableCount += 1;
      if (known.stableCount >= stablePolls) ready.push(file);
    }
    forgetUnlisted(pending, files);
    return ready;
  }

  async function retryMoves(files: readonly StorageEntry[]): Promise<number> {
    const target = downloadMoveTarget(settings);
    if (!target) return 0;
    const listed = new Set(files.map((file) => file.path));
    for (const path of [...pendingMoves]) if (!listed.has(path)) pendingMoves.delete(path);
    const again = files.filter((file) => pendingMoves.has(file.path));
    await eachLimited(again, transfersAtOnce, async (file) => report(await move(file, target)));
    return again.length;
  }

  async function seedWith(files: readonly StorageEntry[]): Promise<void> {
    seedSeen(seen, files);
    seeded = true;
    await store.saveSeenPaths(scope, seen);
  }

  // The sign-in flow handles a lost session; anything else is the folder's failure.
  function pollFailed(error: unknown): void {
    if (!(error instanceof SessionInvalidatedError))
      report(fail({ name: "Watch folder", path: settings.watchFolder, message: messageOf(error) || "Poll failed" }));
  }

  async function pollOnce(): Promise<void> {
    const files = await listFiles();
    options.onPoll?.(files.length);
    if (!seeded) return seedWith(files);
    const ready = readyFiles(files);
    const retried = await retryMoves(files);
    if (ready.length > 0) {
      const rows = ready.map((file) => ({ id: `download:${file.path}`, name: nameOf(file), bytesTotal: file.size > 0 ? file.size : 0 }));
      void replaceQueued("download", source, rows);
      await eachLimited(ready, transfersAtOnce, async (file) => report(await download(file)));
      void clearQueued("download", source);
    }
    if (ready.length > 0 || retried > 0) {
      await store.saveSeenPaths(scope, seen);
      await store.savePendingDownloadMoves(scope, pendingMoves);
    }
  }

  async function begin(): Promise<void> {
    seen = await store.loadSeenPaths(scope);
    pendingMoves = await store.loadPendingDownloadMoves(scope);
    pending.clear();
    lastDownloadAt = null;
    seeded = false;
    await seedWith(await listFiles());
  }

  const run = createWatchRun({
    source: heartbeat,
    clock,
    begin,
    pollOnce,
    failed: pollFailed,
    stopped: () => pending.clear(),
  });

  return {
    ...run,
    updateSettings(next: AppSettings): void {
      settings = next;
    },
  };
}

export type DownloadWatcher = ReturnType<typeof createDownloadWatcher>;
