// Auto-upload: polls one local folder on the back end's upload pulse and uploads each new or
// grown file, once its size has held for 700 ms, into a Storage folder, renamed first by the
// account's pattern.
import type { AppSettings } from "../app/appSettings";
import { SessionInvalidatedError, type Session } from "../app/session";
import { scopeKey, type SettingsModule } from "../app/settingsStore";
import { uploadFailedAlert } from "../app/transferAlerts";
import { invoke } from "../shell/ipc";
import { fromRemoteFolder } from "../sync/folderRules";
import { loadRenameStatus } from "../sync/renameStatus";
import { requestUploadScan, reserveAllowance, settleAllowance, type AllowanceHold } from "./allowance";
import { fileNameOfPath, safeFileName } from "./localNames";
import { renameBeforeUpload, type LocalFile, type RenameSettings } from "./localRename";
import { createStorageFolder } from "./storageFiles";
import { uploadToFolder } from "./uploadClient";
import { clearQueued, dropTransfer, markActive, replaceQueued } from "./transferBoard";
import type { FinishedFile } from "./downloadWatcher";
import { watchFailure, type FailureFacts, type WatchFailure } from "./watchFailure";
import { isNewSize, markSeen, seedSeen, type SeenSizes } from "./watchSeen";
import { createWatchRun, eachLimited, forgetUnlisted, messageOf, reportedFailure, systemClock, transfersAtOnce, type PassingFailures, type TickSource, type WatchClock } from "./watchTicks";

export interface UploadStorage {
  ensureFolder(session: Session, folder: string): Promise<void>;
  reserve(session: Session, bytes: number): Promise<AllowanceHold>;
  settle(session: Session, hold: AllowanceHold, keptBytes: number): void;
  scan(session: Session): Promise<void>;
  upload(session: Session, folder: string, localPath: string, name: string, size: number, progressId: string): Promise<unknown>;
  renameSettings(session: Session): Promise<RenameSettings>;
  rename(session: Session, file: LocalFile, settings: RenameSettings): Promise<LocalFile>;
}

const storageClient: UploadStorage = {
  ensureFolder: createStorageFolder,
  reserve: reserveAllowance,
  settle: settleAllowance,
  scan: requestUploadScan,
  upload: uploadToFolder,
  renameSettings: loadRenameStatus,
  rename: (session, file, settings) => renameBeforeUpload(session, file, settings),
};

/** Where a watch uploads: the settings' folder and flags, as the main screen chose them. */
export type UploadFolders = Pick<AppSettings, "uploading" | "uploadLocalFolder" | "uploadRemoteFolder" | "alertOnUploadErrors">;

export interface UploadWatcherOptions {
  session: Session | (() => Session);
  settings: UploadFolders;
  store: Pick<SettingsModule, "loadSeenPaths" | "saveSeenPaths">;
  onPoll?(count: number): void;
  onUpload?(file: FinishedFile): void;
  onFailure?(failure: WatchFailure): void;
  storage?: UploadStorage;
  clock?: WatchClock;
}

export const pulseFallbackMs = 400;
export const stableMs = 700;

// The back end’s clock that wakes this watch while the window is hidden.
const pulse: TickSource = {
  event: "upload-heartbeat",
  start: "start_upload_pulse",
  stop: "stop_upload_pulse",
  fallbackMs: pulseFallbackMs,
  fallbackLog: "[upload-watcher] native pulse failed, falling back to setInterval",
};

const renameFreshMs = 20_000;
const source = "Auto-upload";
const transient: PassingFailures = {
  texts: ["network error", "error sending request", "file size changed before upload"],
  log: (name, message) => `[upload-watcher] transient upload failure for ${name}: ${message}`,
};
const pollHook = "__ferrylaneUploadPoll";
const noRename: RenameSettings = { configured: false, isPaused: false, pattern: "" };

interface Pending {
  size: number;
  since: number;
}

interface ListedFile {
  name: string;
  path: string;
  size: number;
}

const trimmed = (folder: string): string => folder.replace(/\/+$/, "") || "/";
const hidden = (name: string): boolean => name.startsWith(".") || name.endsWith(".part");
const hooks = globalThis as unknown as Record<string, (() => void) | undefined>;

/** The scope of an upload watch's seen records. */
export const uploadScope = (serverUrl: string, localFolder: string, remoteFolder: string): string =>
  `upload:${scopeKey(serverUrl, `${localFolder}=>${remoteFolder}`)}`;

export function createUploadWatcher(options: UploadWatcherOptions) {
  const { store } = options;
  // The session of the moment: its tokens are renewed while the watch runs.
  const current = options.session;
  const sessionOf = typeof current === "function" ? current : () => current;
  const storage = options.storage ?? storageClient;
  const clock = options.clock ?? systemClock;
  let settings = options.settings;
  const scope = uploadScope(sessionOf().serverUrl, settings.uploadLocalFolder, settings.uploadRemoteFolder);
  let seen: SeenSizes = new Map();
  const pending = new Map<string, Pending>();
  let seeded = false;
  let remoteReady = false;
  let rename: { settings: RenameSettings; at: number } | null = null;
  let renames: Promise<unknown> = Promise.resolve();

  // "/" is the remote form of Storage itself.
  const storageFolder = (): string => fromRemoteFolder(trimmed(settings.uploadRemoteFolder));
  const fail = (facts: FailureFacts): WatchFailure => watchFailure("upload", facts, clock.now());

  function report(failure: WatchFailure | null): void {
    if (!failure) return;
    options.onFailure?.(failure);
    if (!failure.message.startsWith("Uploads have stopped")) void uploadFailedAlert(failure.name, settings, failure.message);
  }

  async function listFiles(): Promise<ListedFile[]> {
    const listed = await invoke<ListedFile[]>("list_local_files", { path: settings.uploadLocalFolder });
    return (Array.isArray(listed) ? listed : []).filter((file) => typeof file.path === "string" && !hidden(file.name ?? fileNameOfPath(file.path)));
  }

  async function ensureRemote(): Promise<void> {
    if (remoteReady) return;
    const folder = trimmed(settings.uploadRemoteFolder);
    if (folder !== "/") await storage.ensureFolder(sessionOf(), folder);
    remoteReady = true;
  }

  async function renameSettings(): Promise<RenameSettings> {
    if (rename && clock.now() - rename.at < renameFreshMs) return rename.settings;
    try {
      rename = { settings: await storage.renameSettings(sessionOf()), at: clock.now() };
    } catch {
      console.warn("[upload-watcher] rename settings were not loaded");
    }
    return rename?.settings ?? noRename;
  }

  // Renames run one after another, so two files never take the same sequence number.
  function renamed(file: LocalFile): Promise<LocalFile> {
    const run = renames.then(async () => storage.rename(sessionOf(), file, await renameSettings()));
    renames = run.catch(() => undefined);
    return run;
  }

  async function upload(file: ListedFile): Promise<WatchFailure | null> {
    const id = `upload:${file.path}`;
    try {
      if (!settings.uploadLocalFolder.trim()) throw new Error("Local upload folder is not set");
      void markActive({ id, direction: "upload", name: file.name, source, bytesTotal: file.size > 0 ? file.size : 0 });
      const sent = settings.uploading ? await renamed({ name: file.name, path: file.path, size: file.size }) : file;
      const name = safeFileName(sent.name);
      const size = sent.size > 0 ? sent.size : file.size;
      const hold = await storage.reserve(sessionOf(), size);
      try {
        await storage.upload(sessionOf(), storageFolder(), sent.path, name, size, id);
      } catch (error) {
        storage.settle(sessionOf(), hold, 0);
        throw error;
      }
      storage.settle(sessionOf(), hold, size);
      if (size > 0) void storage.scan(sessionOf()).catch(() => undefined);
      markSeen(seen, file.path, file.size);
      if (sent.path !== file.path) markSeen(seen, sent.path, size);
      pending.delete(file.path);
      options.onUpload?.({ name, path: sent.path, at: clock.now() });
      return null;
    } catch (error) {
      return uploadFailed(file, error);
    } finally {
      void dropTransfer(id);
    }
  }

  function uploadFailed(file: ListedFile, error: unknown): WatchFailure | null {
    if (error instanceof SessionInvalidatedError) return null;
    // Sent again once the size has held for another 700 ms.
    pending.set(file.path, { size: file.size, since: clock.now() });
    const message = reportedFailure(error, file.name, transient);
    return message === null ? null : fail({ name: file.name, path: file.path, message });
  }

  function readyFiles(files: readonly ListedFile[]): ListedFile[] {
    const now = clock.now();
    const ready: ListedFile[] = [];
    for (const file of files) {
      if (!isNewSize(seen, file.path, file.size)) {
        pending.delete(file.path);
        continue;
      }
      if (!(file.size > 0)) continue;
      const known = pending.get(file.path);
      if (!known || known.size !== file.size) pending.set(file.path, { size: file.size, since: now });
      else if (now - known.since >= stableMs) ready.push(file);
    }
    forgetUnlisted(pending, files);
    return ready;
  }

  async function seedWith(files: readonly ListedFile[]): Promise<void> {
    seedSeen(seen, files);
    seeded = true;
    await store.saveSeenPaths(scope, seen);
  }

  async function pollOnce(): Promise<void> {
    await ensureRemote();
    const files = await listFiles();
    options.onPoll?.(files.length);
    if (!seeded) return seedWith(files);
    const ready = readyFiles(files);
    if (ready.length === 0) return;
    void replaceQueued("upload", source, ready.map((file) => ({ id: `upload:${file.path}`, name: file.name, bytesTotal: file.size > 0 ? file.size : 0 })));
    await eachLimited(ready, transfersAtOnce, async (file) => report(await upload(file)));
    void clearQueued("upload", source);
    await store.saveSeenPaths(scope, seen);
  }

  function pollFailed(error: unknown): void {
    if (!(error instanceof SessionInvalidatedError))
      report(fail({ name: "Upload folder", path: settings.uploadLocalFolder, message: messageOf(error) || "Upload poll failed" }));
  }

  async function begin(): Promise<void> {
    seen = await store.loadSeenPaths(scope);
    pending.clear();
    remoteReady = false;
    seeded = false;
    await seedWith(await listFiles());
    await ensureRemote();
  }

  // The pulse also runs the window's poll hook directly, which goes on while the window is hidden.
  function installHook(poll: () => void): () => void {
    hooks[pollHook] = poll;
    return () => {
      if (hooks[pollHook] === poll) delete hooks[pollHook];
    };
  }

  const run = createWatchRun({
    source: pulse,
    clock,
    begin,
    pollOnce,
    failed: pollFailed,
    install: installHook,
    stopped: () => pending.clear(),
  });

  return {
    ...run,
    updateSettings(next: UploadFolders): void {
      settings = next;
    },
  };
}

export type UploadWatcher = ReturnType<typeof createUploadWatcher>;
