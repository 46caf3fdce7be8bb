// The local caption jobs: which local original was sent for captioning under which scan name,
// and whether its caption was applied. Every writer (the watcher, the viewer's single sends,
// the manual apply, the review actions) goes through one store per settings store, whose
// read-modify-write steps for one server URL run one after another.
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import type { KeyValueStore } from "../shell/keyValueStore";
import { fileNameOfPath, safeFileName } from "../storage/localNames";

export interface LocalCaptionJob {
  localPath: string;
  localName: string;
  remoteName: string;
  uploadedAt: number;
  /** When the caption was applied, or the job closed without applying; null while waiting. */
  appliedAt: number | null;
  appliedFieldsKey?: string;
  pendingId?: string;
}

export const localScanPrefix = ".ferrylane-local-scan-";
export const jobLimit = 500;

export const jobsKey = (serverUrl: string): string => `localCaptionJobs:${serverUrl}`;

const stemOf = (name: string): string => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
};

/** ".ferrylane-local-scan-" + the name without its last extension + ".jpg". */
export function localScanName(fileName: string): string {
  return `${localScanPrefix}${stemOf(safeFileName(fileName)) || "caption"}.jpg`;
}

/** A local path as compared everywhere: trimmed, forward slashes, no trailing slash. */
export const comparablePath = (path: string): string => path.trim().replace(/\\/g, "/").replace(/\/+$/, "");

// Two originals with one stem (sub-folders, or IMG_1.jpg beside IMG_1.heic) would share a scan
// name and one would receive the other's caption; the later one gets a mark of its own path.
export function scanNameFor(jobs: readonly LocalCaptionJob[], localPath: string): string {
  const plain = localScanName(localPath);
  const own = comparablePath(localPath);
  const taken = jobs.some((job) => comparablePath(job.localPath) !== own && job.remoteName.toLowerCase() === plain.toLowerCase());
  if (!taken) return plain;
  const mark = bytesToHex(sha256(new TextEncoder().encode(own))).slice(0, 8);
  return `${plain.slice(0, -".jpg".length)}-${mark}.jpg`;
}

/** The field values' fingerprint: non-empty keys not starting "__" with non-blank values, by key. */
export function localCaptionFieldsKey(values: Record<string, unknown> | null | undefined): string {
  const pairs = Object.entries(values ?? {})
    .filter(([key, value]) => key !== "" && !key.startsWith("__") && String(value ?? "").trim() !== "")
    .map(([key, value]) => [key, String(value)] as [string, string])
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify(pairs);
}

const withoutExtension = (name: string): string => stemOf(name) || name;

/** The job whose scan copy (or original) the storage path names, ignoring case. */
export function findLocalCaptionJob(jobs: readonly LocalCaptionJob[], storagePath: string): LocalCaptionJob | undefined {
  const name = fileNameOfPath(storagePath).toLowerCase();
  if (!name) return undefined;
  const stem = withoutExtension(name);
  return jobs.find((job) => {
    const remote = job.remoteName.toLowerCase();
    return remote === name || withoutExtension(remote) === stem || withoutExtension(job.localName.toLowerCase()) === stem;
  });
}

const isJob = (value: unknown): value is LocalCaptionJob => {
  const job = value as LocalCaptionJob;
  return typeof value === "object" && value !== null && typeof job.localPath === "string" && typeof job.remoteName === "string";
};

// Waiting jobs are kept whatever their number, since their captions are still to be written;
// closed and applied jobs make room, oldest (first in the list) first.
export function trimJobs(jobs: readonly LocalCaptionJob[], limit = jobLimit): LocalCaptionJob[] {
  let surplus = jobs.length - limit;
  if (surplus <= 0) return [...jobs];
  return jobs.filter((job) => {
    if (surplus > 0 && job.appliedAt !== null) {
      surplus--;
      return false;
    }
    return true;
  });
}

export interface LocalCaptionJobStore {
  loadLocalCaptionJobs(serverUrl: string): Promise<LocalCaptionJob[]>;
  saveLocalCaptionJobs(serverUrl: string, jobs: readonly LocalCaptionJob[]): Promise<void>;
  /** Runs load, change and save after every earlier update of the server URL's jobs. */
  updateLocalCaptionJobs<T>(serverUrl: string, change: (jobs: LocalCaptionJob[]) => Promise<ChangeResult<T>> | ChangeResult<T>): Promise<T>;
  /**
   * Hands out the scan name of a local original, distinct from other originals' names, and
   * records its waiting job at once so that a second original asking meanwhile sees it taken.
   */
  claimScanName(serverUrl: string, localPath: string, now?: number): Promise<string>;
  /** Records a sent scan: any older job of the original gives way to a waiting one. */
  recordLocalScan(serverUrl: string, localPath: string, remoteName: string, now?: number): Promise<LocalCaptionJob>;
}

export interface ChangeResult<T> {
  jobs: LocalCaptionJob[];
  result: T;
  /** False when nothing changed and no save is needed. */
  changed?: boolean;
}

function createStore(store: KeyValueStore): LocalCaptionJobStore {
  const queues = new Map<string, Promise<unknown>>();

  async function loadLocalCaptionJobs(serverUrl: string): Promise<LocalCaptionJob[]> {
    const stored = await store.get(jobsKey(serverUrl));
    return Array.isArray(stored) ? stored.filter(isJob).map((job) => ({ ...job, appliedAt: typeof job.appliedAt === "number" ? job.appliedAt : null })) : [];
  }

  async function saveLocalCaptionJobs(serverUrl: string, jobs: readonly LocalCaptionJob[]): Promise<void> {
    await store.set(jobsKey(serverUrl), trimJobs(jobs));
    await store.save();
  }

  function updateLocalCaptionJobs<T>(serverUrl: string, change: (jobs: LocalCaptionJob[]) => Promise<ChangeResult<T>> | ChangeResult<T>): Promise<T> {
    const run = (queues.get(serverUrl) ?? Promise.resolve()).then(async () => {
      const outcome = await change(await loadLocalCaptionJobs(serverUrl));
      if (outcome.changed !== false) await saveLocalCaptionJobs(serverUrl, outcome.jobs);
      return outcome.result;
    });
    queues.set(serverUrl, run.catch(() => undefined));
    return run;
  }

  const recorded = (jobs: LocalCaptionJob[], localPath: string, remoteName: string, now: number) => {
    const job: LocalCaptionJob = { localPath, localName: safeFileName(localPath), remoteName, uploadedAt: now, appliedAt: null };
    const own = comparablePath(localPath);
    return { jobs: [...jobs.filter((j) => comparablePath(j.localPath) !== own), job], result: job };
  };

  const claimScanName = (serverUrl: string, localPath: string, now = Date.now()): Promise<string> =>
    updateLocalCaptionJobs(serverUrl, (jobs) => {
      const { jobs: next, result } = recorded(jobs, localPath, scanNameFor(jobs, localPath), now);
      return { jobs: next, result: result.remoteName };
    });

  const recordLocalScan = (serverUrl: string, localPath: string, remoteName: string, now = Date.now()): Promise<LocalCaptionJob> =>
    updateLocalCaptionJobs(serverUrl, (jobs) => recorded(jobs, localPath, remoteName, now));

  return { loadLocalCaptionJobs, saveLocalCaptionJobs, updateLocalCaptionJobs, claimScanName, recordLocalScan };
}

const stores = new WeakMap<KeyValueStore, LocalCaptionJobStore>();

/** The one job store of a settings store, shared by every writer of the page. */
export function localCaptionJobStore(store: KeyValueStore): LocalCaptionJobStore {
  let jobs = stores.get(store);
  if (!jobs) {
    jobs = createStore(store);
    stores.set(store, jobs);
  }
  return jobs;
}
