// Hands a caption approved in review to the local original it was scanned from: the review
// actions call this at once, so the photo need not wait for the watcher's next check.
import { appSettingsKey, sessionKey } from "../../app/settingsStore";
import { normalizeAppSettings } from "../../app/appSettings";
import type { Session } from "../../app/session";
import type { KeyValueStore } from "../../shell/keyValueStore";
import { fileNameOfPath } from "../../storage/localNames";
import { storageStore } from "../../storage/storageServices";
import { applyLocalCaption, type LocalCaptionSettings } from "../../viewer/localCaption";
import { comparablePath, findLocalCaptionJob, localCaptionFieldsKey, localCaptionJobStore, type LocalCaptionJob } from "../localCaptionJobs";
import { guardLocalPath } from "./applyGuard";
import { noticeLocalCaptionApplied } from "./appliedNotices";

export interface ApplyApprovedDeps {
  store?: KeyValueStore;
  settings?(): Promise<LocalCaptionSettings>;
  session?(): Promise<Session | null>;
  apply?: typeof applyLocalCaption;
  now?(): number;
}

function jobFor(jobs: readonly LocalCaptionJob[], storagePath: string, pendingId: string | null | undefined): LocalCaptionJob | undefined {
  const id = pendingId == null ? "" : String(pendingId);
  return (id !== "" ? jobs.find((job) => job.pendingId === id) : undefined) ?? findLocalCaptionJob(jobs, storagePath);
}

/**
 * Writes the approved values into the local original of the storage path's job (found by the
 * pending id, else by name), renaming and moving it as set; false when no job matches.
 */
export async function applyApprovedToLocalJob(
  serverUrl: string,
  storagePath: string,
  fieldValues: Record<string, unknown>,
  pendingId: string | null | undefined,
  deps: ApplyApprovedDeps = {},
): Promise<boolean> {
  const store = deps.store ?? storageStore();
  const settings = deps.settings ?? (async () => normalizeAppSettings(await store.get(appSettingsKey)));
  const session = deps.session ?? (async () => (await store.get<Session>(sessionKey)) ?? null);
  const apply = deps.apply ?? applyLocalCaption;
  const now = deps.now ?? Date.now;
  const key = localCaptionFieldsKey(fieldValues);
  return localCaptionJobStore(store).updateLocalCaptionJobs(serverUrl, async (jobs) => {
    const found = jobFor(jobs, storagePath, pendingId);
    if (!found) return { jobs, result: false, changed: false };
    // The watcher may have written these very values a moment ago: once is enough.
    if (found.appliedAt !== null && found.appliedFieldsKey === key) return { jobs, result: true, changed: false };
    const finalPath = await guardLocalPath(found.localPath, async () => apply(await session(), found.localPath, fieldValues, await settings()));
    noticeLocalCaptionApplied(found.localPath, finalPath);
    const moved = comparablePath(finalPath) !== comparablePath(found.localPath);
    const updated: LocalCaptionJob = {
      ...found,
      localPath: finalPath,
      localName: moved ? fileNameOfPath(finalPath) : found.localName,
      appliedAt: now(),
      appliedFieldsKey: key,
      pendingId: pendingId == null || pendingId === "" ? found.pendingId : String(pendingId),
    };
    return { jobs: jobs.map((job) => (job === found ? updated : job)), result: true };
  });
}
