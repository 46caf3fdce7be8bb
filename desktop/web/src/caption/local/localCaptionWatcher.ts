// The local caption watch: lists a folder on this Mac, sends each new photo whose size has
// settled to the caption service as a prepared JPEG, and writes the captions approved in
// review back into the originals. Every step belongs to one run and quietly ends once that
// run is over (stopped, restarted, or the folder changed).
import type { AppSettings } from "../../app/appSettings";
import { SessionInvalidatedError, type Session } from "../../app/session";
import { createSettingsModule, type SettingsModule } from "../../app/settingsStore";
import { invoke } from "../../shell/ipc";
import type { KeyValueStore } from "../../shell/keyValueStore";
import { fileNameOfPath } from "../../storage/localNames";
import { storageStore } from "../../storage/storageServices";
import { markSeen, type SeenSizes } from "../../storage/watchSeen";
import { messageOf, startTicks, systemClock, watchHeartbeat, type WatchClock } from "../../storage/watchTicks";
import { isInsideFolder } from "../../viewer/localCaption";
import { comparablePath, localCaptionJobStore, scanNameFor, type LocalCaptionJob } from "../localCaptionJobs";
import { onLocalCaptionApplied } from "./appliedNotices";
import { appliedCheckEveryMs, applyReadyCaptions } from "./applyReady";
import { localCaptionFailure, type LocalCaptionFailure } from "./failureRecord";
import { incomingEntries, type IncomingEntry, type PendingPhoto } from "./incoming";
import { createScanRetries } from "./scanRetries";
import { sendPhotoForCaption } from "./scanPhoto";
import { pageServices, type LocalCaptionServices } from "./services";

export const largestPhotoBytes = 83_886_080;
export const tooLargeText = "File is larger than 80 MB — skip or convert it before local caption watch";
export const seenKept = 4_000;
const stableListings = 2;
const scansAtOnce = 2;
const quickListingMs = 2_000;
// Listings also follow polls and ended scans, sometimes right after one another: a size counts
// as unchanged only when seen again this long after, or a copy that pauses a moment looks done.
const stableSpacingMs = quickListingMs / 2;
const configReuseMs = 20_000;
const photoExtension = /\.(jpe?g|png|heic|heif|hif)$/i;
const transientTexts = ["network error", "error sending request", "file size changed"];
const folderFailureName = "Local caption folder";

const heartbeat = watchHeartbeat("local-caption");

export interface FinishedPhoto {
  name: string;
  path: string;
  at: number;
}

export interface LocalCaptionWatcherOptions {
  session: Session;
  settings: AppSettings;
  onUpload?(photo: FinishedPhoto): void;
  onApplied?(photo: FinishedPhoto): void;
  onFailure?(failure: LocalCaptionFailure): void;
  onPoll?(count: number): void;
  onIncoming?(entries: IncomingEntry[]): void;
  /** The settings store holding the jobs and seen sizes; the page's by default. */
  store?: KeyValueStore;
  services?: LocalCaptionServices;
  clock?: WatchClock;
}

interface ListedFile {
  name?: string;
  path: string;
  size: number;
}

const folderOf = (settings: AppSettings): string => comparablePath(String(settings.localCaptionFolder ?? ""));

export function createLocalCaptionWatcher(options: LocalCaptionWatcherOptions) {
  const services = options.services ?? pageServices;
  const clock = options.clock ?? systemClock;
  const store = options.store ?? storageStore();
  const seenStore: Pick<SettingsModule, "loadSeenPaths" | "saveSeenPaths"> = createSettingsModule(store);
  const jobStore = localCaptionJobStore(store);
  const retries = createScanRetries(() => clock.now());
  let session = options.session;
  let settings = options.settings;
  let seen: SeenSizes = new Map();
  let seenFolder: string | null = null;
  let scope = "";
  let run = 0;
  let stopped = true;
  let runFolder = "";
  const pending = new Map<string, PendingPhoto>();
  const scanning = new Set<string>();
  const sending = new Map<string, string>();
  const sendingJobs = (): LocalCaptionJob[] =>
    [...sending].map(([localPath, remoteName]) => ({ localPath, localName: fileNameOfPath(localPath), remoteName, uploadedAt: 0, appliedAt: null }));
  let waiting: LocalCaptionJob[] = [];
  let listed = new Set<string>();
  let storageFolder = "/Storage";
  let configAt: number | null = null;
  let appliedCheckedAt = -Infinity;
  let confirming: Promise<void> | null = null;
  let lastError = "";
  let lastPublished: string | null = null;
  let listing = false;
  let listAgain = false;
  let polling = false;
  let release: (() => void) | null = null;
  let stopQuickTimer: (() => void) | null = null;
  let stopNotices: (() => void) | null = null;

  const serverUrl = () => session.serverUrl;
  const isCurrent = (own: number) => !stopped && own === run && runFolder === folderOf(settings);
  const inside = (path: string) => isInsideFolder(path.trim(), runFolder);
  const waitingIn = (jobs: readonly LocalCaptionJob[]) => jobs.filter((job) => job.appliedAt === null && inside(job.localPath));

  function report(failure: LocalCaptionFailure): void {
    options.onFailure?.(failure);
  }

  const folderFailure = (message: string) => report(localCaptionFailure({ name: folderFailureName, path: runFolder, message }, clock.now()));

  function publishIncoming(): void {
    const entries = incomingEntries(pending, scanning, waiting, listed, seen);
    const text = JSON.stringify(entries);
    if (text === lastPublished) return;
    lastPublished = text;
    options.onIncoming?.(entries);
  }

  const saveSeen = () => seenStore.saveSeenPaths(scope, seen, { limit: seenKept, listed }).catch(() => undefined);

  // Reads and writes of the job store go one after another; a failed one lets the next run.
  const saved = <T>(work: Promise<T>) =>
    work.catch((error) => {
      console.warn("[local-caption] could not save local caption jobs", messageOf(error));
      return undefined;
    });
  const chained = <T>(change: Parameters<typeof jobStore.updateLocalCaptionJobs<T>>[1]) => saved(jobStore.updateLocalCaptionJobs<T>(serverUrl(), change));

  function confirmStorageFolder(): Promise<void> {
    confirming ??= (async () => {
      const folder = storageFolder.replace(/\/+$/, "") || "/Storage";
      try {
        await services.ensureFolder(session, folder);
      } catch {
        try {
          await services.listFolder(session, folder);
        } catch {
          console.warn("[local-caption] remote folder not confirmed, will still try uploads");
        }
      }
    })();
    return confirming;
  }

  async function refreshConfig(): Promise<void> {
    const now = clock.now();
    if (configAt !== null && now - configAt < configReuseMs) return;
    try {
      const config = await services.loadConfig(session);
      storageFolder = (typeof config.watchFolder === "string" && config.watchFolder.trim()) || storageFolder || "/Storage";
      configAt = now;
    } catch (error) {
      if (configAt === null) throw error;
      console.warn("[local-caption] keeping last caption config after refresh failure");
    }
  }

  function photosOf(files: readonly ListedFile[]): ListedFile[] {
    const destination = settings.localCaptionDestination === "folder" ? comparablePath(settings.localCaptionDestinationFolder) : "";
    // Captioned photos moved into a folder inside the watched one are done, not new.
    const skipsDestination = destination !== "" && destination !== runFolder && inside(destination);
    return files.filter((file) => photoExtension.test(file.name ?? file.path) && !(skipsDestination && isInsideFolder(file.path, destination)));
  }

  function closeGoneJobs(): void {
    const gone = waitingIn(waiting).filter((job) => !listed.has(job.localPath));
    if (gone.length === 0) return;
    const paths = new Set(gone.map((job) => job.localPath));
    waiting = waiting.filter((job) => !paths.has(job.localPath));
    const now = clock.now();
    void chained((jobs) => ({ jobs: jobs.map((job) => (job.appliedAt === null && paths.has(job.localPath) ? { ...job, appliedAt: now } : job)), result: undefined }));
  }

  async function list(own: number): Promise<void> {
    if (!isCurrent(own) || seenFolder !== folderOf(settings)) return;
    // A scan that ends during a listing asks for one more, or its lane would idle until the
    // next timer tick.
    if (listing) {
      listAgain = true;
      return;
    }
    listing = true;
    listAgain = false;
    try {
      const answer = await invoke<ListedFile[]>("list_local_files", { path: runFolder, recursive: true });
      if (!isCurrent(own)) return;
      const files = (Array.isArray(answer) ? answer : []).filter((file) => typeof file?.path === "string" && inside(file.path));
      const photos = photosOf(files);
      options.onPoll?.(photos.length);
      listed = new Set(files.map((file) => file.path));
      const ready: ListedFile[] = [];
      let refused = false;
      for (const photo of photos) {
        const size = Number(photo.size);
        const known = seen.get(photo.path);
        if (known === -1 || (known !== undefined && size <= known)) {
          pending.delete(photo.path);
          continue;
        }
        if (!(size > 0)) continue;
        if (size > largestPhotoBytes) {
          markSeen(seen, photo.path, size);
          pending.delete(photo.path);
          refused = true;
          report(localCaptionFailure({ name: fileNameOfPath(photo.path), path: photo.path, message: tooLargeText }, clock.now()));
          continue;
        }
        const held = pending.get(photo.path);
        const now = clock.now();
        if (!held || held.size !== size) {
          pending.set(photo.path, { size, stableCount: 1, countedAt: now });
          continue;
        }
        if (now - held.countedAt < stableSpacingMs) continue;
        held.stableCount += 1;
        held.countedAt = now;
        if (held.stableCount >= stableListings && !scanning.has(photo.path) && !retries.waiting(photo.path, size)) ready.push(photo);
      }
      for (const path of [...pending.keys()]) if (!listed.has(path)) pending.delete(path);
      closeGoneJobs();
      waiting = waitingIn(waiting);
      lastError = "";
      publishIncoming();
      if (refused) await saveSeen();
      startScans(own, ready);
    } catch (error) {
      if (error instanceof SessionInvalidatedError || !isCurrent(own)) return;
      const message = messageOf(error) || "Local caption poll failed";
      if (message !== lastError) {
        lastError = message;
        folderFailure(message);
      }
    } finally {
      listing = false;
    }
    if (listAgain && isCurrent(own)) await list(own);
  }

  function startScans(own: number, ready: readonly ListedFile[]): void {
    for (const photo of ready) {
      if (scanning.size >= scansAtOnce) break;
      if (scanning.has(photo.path)) continue;
      scanning.add(photo.path);
      void scan(own, photo.path, Number(photo.size)).finally(() => {
        scanning.delete(photo.path);
        if (!isCurrent(own)) return;
        publishIncoming();
        void list(own);
      });
    }
    if (ready.length > 0) publishIncoming();
  }

  // The other scan under way has no job until its send ends, but its name is taken all the
  // same. A sent scan gets its job even when the run is over, or its caption never reaches
  // the original.
  async function sendAndRecord(path: string): Promise<{ job: LocalCaptionJob | undefined; now: number }> {
    const stored = await jobStore.loadLocalCaptionJobs(serverUrl());
    const scanName = scanNameFor([...stored, ...sendingJobs()], path);
    sending.set(path, scanName);
    try {
      await sendPhotoForCaption(session, path, scanName, services);
      const now = clock.now();
      return { job: await saved(jobStore.recordLocalScan(serverUrl(), path, scanName, now)), now };
    } finally {
      sending.delete(path);
    }
  }

  async function scan(own: number, path: string, size: number): Promise<void> {
    const name = fileNameOfPath(path);
    try {
      const { job, now } = await sendAndRecord(path);
      if (!isCurrent(own)) return;
      markSeen(seen, path, size);
      retries.succeeded(path);
      if (job) waiting = [...waiting.filter((j) => j.localPath !== path), job];
      const held = pending.get(path);
      const seenSize = seen.get(path);
      if (held && (seenSize === held.size || seenSize === -1)) pending.delete(path);
      await saveSeen();
      options.onUpload?.({ name, path, at: now });
    } catch (error) {
      if (error instanceof SessionInvalidatedError || !isCurrent(own)) return;
      const held = pending.get(path);
      if (held) Object.assign(held, { stableCount: 0, countedAt: -Infinity });
      else pending.set(path, { size, stableCount: 0, countedAt: -Infinity });
      const message = messageOf(error);
      const lower = message.toLowerCase();
      if (transientTexts.some((text) => lower.includes(text))) {
        console.warn(`[local-caption] transient scan failure for ${name}: ${message}`);
        return;
      }
      const failure = localCaptionFailure({ name, path, message: message || "Unknown error" }, clock.now());
      report(failure);
      if (retries.failed(path, size, failure.message)) void services.alertFailure(name, settings, failure.title).catch(() => undefined);
    }
  }

  async function applyReady(own: number): Promise<boolean> {
    let changedSeen = false;
    await jobStore.updateLocalCaptionJobs(serverUrl(), async (jobs) => {
      const now = clock.now();
      const checkApplied = now - appliedCheckedAt >= appliedCheckEveryMs;
      if (checkApplied) appliedCheckedAt = now;
      const next = isCurrent(own)
        ? await applyReadyCaptions(jobs, {
            session,
            settings,
            folder: runFolder,
            now,
            checkApplied,
            services,
            current: () => isCurrent(own),
            applied(job, oldPath) {
              markSeen(seen, oldPath, -1);
              markSeen(seen, job.localPath, -1);
              changedSeen = true;
              options.onApplied?.({ name: job.localName, path: job.localPath, at: now });
            },
            failed(job, message) {
              report(localCaptionFailure({ name: job.localName, path: job.localPath, message }, now));
            },
          })
        : null;
      const result = next ?? jobs;
      if (isCurrent(own)) {
        waiting = waitingIn(result);
        publishIncoming();
      }
      return { jobs: result, result: undefined, changed: next !== null };
    });
    return changedSeen;
  }

  async function poll(own: number): Promise<void> {
    if (polling || !isCurrent(own)) return;
    polling = true;
    try {
      await refreshConfig();
      if (!isCurrent(own)) return;
      await confirmStorageFolder();
      await list(own);
      if (!isCurrent(own)) return;
      let changed = false;
      try {
        changed = await applyReady(own);
      } catch (error) {
        if (error instanceof SessionInvalidatedError) return;
        console.warn("[local-caption] could not refresh caption results");
      }
      if (changed) await saveSeen();
    } catch (error) {
      if (error instanceof SessionInvalidatedError || !isCurrent(own)) return;
      folderFailure(messageOf(error) || "Local caption poll failed");
    } finally {
      polling = false;
    }
  }

  // An original written by a review action is done at its old and its new path.
  function appliedElsewhere(oldPath: string, newPath: string): void {
    if (stopped || !(inside(oldPath) || inside(newPath))) return;
    for (const path of [oldPath, newPath]) {
      markSeen(seen, path, -1);
      pending.delete(path);
    }
    void saveSeen();
  }

  function releaseTimers(): void {
    stopNotices?.();
    stopNotices = null;
    stopQuickTimer?.();
    stopQuickTimer = null;
    release?.();
    release = null;
  }

  async function start(): Promise<void> {
    const own = ++run;
    stopped = false;
    runFolder = folderOf(settings);
    try {
      const config = await services.loadConfig(session);
      storageFolder = (typeof config.watchFolder === "string" && config.watchFolder.trim()) || "/Storage";
      if (!isCurrent(own)) return;
      scope = `local-caption:${serverUrl()}:${runFolder}=>${storageFolder}`;
      seen = await seenStore.loadSeenPaths(scope);
      configAt = clock.now();
      pending.clear();
      scanning.clear();
      retries.clear();
      waiting = waitingIn(await jobStore.loadLocalCaptionJobs(serverUrl()));
      if (!isCurrent(own)) return;
      confirming = null;
      seenFolder = runFolder;
      void confirmStorageFolder();
      releaseTimers();
      const releaseTicks = await startTicks(heartbeat, () => void poll(own), clock);
      if (!isCurrent(own)) {
        releaseTicks();
        return;
      }
      release = releaseTicks;
      stopNotices = onLocalCaptionApplied(appliedElsewhere);
      stopQuickTimer = clock.every(quickListingMs, () => void list(own));
      await list(own);
      await poll(own);
    } catch (error) {
      folderFailure(messageOf(error) || "Could not start local caption watch");
      throw error;
    }
  }

  function stop(): void {
    run++;
    stopped = true;
    seenFolder = null;
    pending.clear();
    scanning.clear();
    waiting = [];
    listed = new Set();
    lastPublished = null;
    releaseTimers();
    publishIncoming();
    options.onPoll?.(0);
  }

  function updateSettings(next: AppSettings): void {
    const moved = folderOf(next) !== folderOf(settings);
    settings = next;
    if (!moved || stopped) return;
    pending.clear();
    scanning.clear();
    listed = new Set();
    waiting = waiting.filter((job) => isInsideFolder(job.localPath.trim(), folderOf(next)));
    publishIncoming();
  }

  return {
    start,
    stop,
    pollNow: (): Promise<void> => (stopped ? Promise.resolve() : poll(run)),
    updateSettings,
    updateSession(next: Session): void {
      session = next;
    },
  };
}

export type LocalCaptionWatcher = ReturnType<typeof createLocalCaptionWatcher>;
