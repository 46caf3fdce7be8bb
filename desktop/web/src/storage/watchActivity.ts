// The main window's two watch-folder workers and what they count this session: each is made
// when its watch should run, replaced when one of its inputs changes and stopped when it no
// longer should run; the activity monitor shows the counts, the last files and the failures.
import { effect, signal, type ReadonlySignal, type Signal } from "@preact/signals";
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { emit } from "../shell/ipc";
import { createDownloadWatcher, type DownloadWatcherOptions, type FinishedFile, type SeenStore } from "./downloadWatcher";
import { createUploadWatcher, type UploadFolders, type UploadWatcherOptions } from "./uploadWatcher";
import { addFailure, type WatchFailure } from "./watchFailure";

interface Worker {
  start(): Promise<void>;
  stop(): void;
  pollNow(): Promise<void>;
}

interface Running<S> {
  key: string;
  worker: Worker & { updateSettings(settings: S): void };
}

export interface WatchActivityDeps {
  session: ReadonlySignal<Session | null>;
  settings: ReadonlySignal<AppSettings>;
  store: SeenStore;
  createDownload?: (options: DownloadWatcherOptions) => Running<AppSettings>["worker"];
  createUpload?: (options: UploadWatcherOptions) => Running<UploadFolders>["worker"];
  /** The counts since sign-in, when the owner keeps them (the tray shows them too). */
  downloadCount?: Signal<number>;
  uploadCount?: Signal<number>;
  /** Calls `poll` whenever the page wants fresh news (shown again, focused); gives the stop. */
  onWakeUp?: (poll: () => void) => () => void;
}

/** What the upload worker watches: the upload watch, else the local sync folder, else nothing. */
export function uploadFoldersOf(settings: AppSettings): UploadFolders | null {
  const alertOnUploadErrors = settings.alertOnUploadErrors;
  if (settings.uploading && settings.uploadLocalFolder.trim())
    return { uploading: true, uploadLocalFolder: settings.uploadLocalFolder, uploadRemoteFolder: settings.uploadRemoteFolder, alertOnUploadErrors };
  if (settings.localSyncWatching && settings.localSyncFolder.trim())
    return { uploading: true, uploadLocalFolder: settings.localSyncFolder, uploadRemoteFolder: settings.localSyncRemoteFolder || "/", alertOnUploadErrors };
  return null;
}

// A new run takes the files it finds at start as handled, so a file still settling would never
// move: only a change of account or folders starts one. Alert settings reach the running
// watch, which reads them at each file.
const downloadKey = (session: Session, s: AppSettings): string => JSON.stringify([session.serverUrl, session.username, s.watchFolder, s.localFolder]);

const uploadKey = (session: Session, folders: UploadFolders): string =>
  JSON.stringify([session.serverUrl, session.username, folders.uploadLocalFolder, folders.uploadRemoteFolder]);

export function pageWakeUps(poll: () => void): () => void {
  if (typeof document === "undefined") return () => {};
  const visible = () => document.visibilityState === "visible" && poll();
  document.addEventListener("visibilitychange", visible);
  window.addEventListener("focus", poll);
  return () => {
    document.removeEventListener("visibilitychange", visible);
    window.removeEventListener("focus", poll);
  };
}

export function createWatchActivity(deps: WatchActivityDeps) {
  const downloadCount = deps.downloadCount ?? signal(0);
  const uploadCount = deps.uploadCount ?? signal(0);
  const remoteCount = signal(0);
  const localCount = signal(0);
  const lastDownload = signal<FinishedFile | null>(null);
  const lastUpload = signal<FinishedFile | null>(null);
  const failures = signal<readonly WatchFailure[]>([]);
  const makeDownload = deps.createDownload ?? createDownloadWatcher;
  const makeUpload = deps.createUpload ?? createUploadWatcher;
  let download: Running<AppSettings> | null = null;
  let upload: Running<UploadFolders> | null = null;
  const session = () => deps.session.peek()!;

  const failed = (failure: WatchFailure) => void (failures.value = addFailure(failures.value, failure));

  function downloaded(file: FinishedFile): void {
    downloadCount.value += 1;
    lastDownload.value = file;
    failures.value = failures.value.filter((failure) => failure.path !== file.path);
    void emit("watch-download-finished", { path: file.path, source: "storage" }).catch(() => undefined);
  }

  function uploaded(file: FinishedFile): void {
    uploadCount.value += 1;
    lastUpload.value = file;
  }

  // Starts, replaces or stops one worker; a running one with the same key only takes the settings.
  function follow<S>(running: Running<S> | null, key: string | null, settings: S | null, make: () => Running<S>["worker"]): Running<S> | null {
    if (running && running.key === key) {
      running.worker.updateSettings(settings!);
      return running;
    }
    running?.worker.stop();
    if (key === null) return null;
    const worker = make();
    void worker.start().catch((error) => console.warn("[watch] a watch did not start:", String(error)));
    return { key, worker };
  }

  // Another account, or none, starts the counts afresh.
  let account: string | null = null;

  function reset(): void {
    downloadCount.value = 0;
    uploadCount.value = 0;
    remoteCount.value = 0;
    localCount.value = 0;
    lastDownload.value = null;
    lastUpload.value = null;
    failures.value = [];
  }

  function reconcile(current: Session | null, settings: AppSettings): void {
    const signedIn = current ? `${current.serverUrl} ${current.username}` : null;
    if (signedIn !== account) {
      account = signedIn;
      reset();
    }
    const wantsDownload = current !== null && settings.watching;
    download = follow(download, wantsDownload ? downloadKey(current, settings) : null, settings, () =>
      makeDownload({ session, settings, store: deps.store, onPoll: (n) => (remoteCount.value = n), onDownload: downloaded, onFailure: failed }),
    );
    const folders = current ? uploadFoldersOf(settings) : null;
    upload = follow(upload, folders && current ? uploadKey(current, folders) : null, folders, () =>
      makeUpload({ session, settings: folders!, store: deps.store, onPoll: (n) => (localCount.value = n), onUpload: uploaded, onFailure: failed }),
    );
  }

  function pollAll(): void {
    void download?.worker.pollNow();
    void upload?.worker.pollNow();
  }

  const stopFollowing = effect(() => reconcile(deps.session.value, deps.settings.value));
  const stopWakeUps = (deps.onWakeUp ?? pageWakeUps)(() => (download || upload) && pollAll());

  return {
    downloadCount,
    uploadCount,
    remoteCount,
    localCount,
    lastDownload,
    lastUpload,
    failures,
    addFailure: failed,
    /** Clears the given failures, or all of them. */
    clearFailures(ids?: readonly string[]): void {
      const cleared = ids ? new Set(ids) : null;
      failures.value = cleared ? failures.value.filter((failure) => !cleared.has(failure.id)) : [];
    },
    reset,
    pollAll,
    dispose(): void {
      stopFollowing();
      stopWakeUps();
      download?.worker.stop();
      upload?.worker.stop();
      download = upload = null;
    },
  };
}

export type WatchActivity = ReturnType<typeof createWatchActivity>;
