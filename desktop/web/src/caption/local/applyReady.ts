// Writing reviewed captions into the waiting originals: approved items are applied, rejected
// ones close their job, and captions changed in review after they were applied are written
// again. Runs inside the job store's queue, each write under the path's guard.
import type { AppSettings } from "../../app/appSettings";
import type { Session } from "../../app/session";
import { fileNameOfPath } from "../../storage/localNames";
import { isInsideFolder } from "../../viewer/localCaption";
import type { PendingCaption } from "../captionClient";
import { localCaptionFieldsKey, type LocalCaptionJob } from "../localCaptionJobs";
import { guardLocalPath } from "./applyGuard";
import type { LocalCaptionServices } from "./services";
import { failureText } from "../../app/failureText";

export const appliedCheckEveryMs = 5_000;
export const reviewAfterApplyMs = 1_500;

export interface ApplyContext {
  session: Session;
  settings: AppSettings;
  folder: string;
  now: number;
  checkApplied: boolean;
  services: Pick<LocalCaptionServices, "loadPending" | "loadReviewed" | "applyCaption">;
  current(): boolean;
  applied(job: LocalCaptionJob, oldPath: string): void;
  failed(job: LocalCaptionJob, message: string): void;
}

const nameOf = (item: PendingCaption): string => fileNameOfPath(String(item.filePath ?? item.fileName ?? "")).toLowerCase();
const approved = (item: PendingCaption | undefined): item is PendingCaption => item?.status === "applied" || item?.status === "approved";
const valuesOf = (item: PendingCaption): Record<string, unknown> =>
  item.suggestedFieldValues && typeof item.suggestedFieldValues === "object" ? (item.suggestedFieldValues as Record<string, unknown>) : {};
const reviewedAt = (item: PendingCaption): number => {
  const at = item.reviewedAt;
  return typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : Number.NaN;
};

/** Answers the changed job list, or null when nothing changed. */
export async function applyReadyCaptions(jobs: LocalCaptionJob[], context: ApplyContext): Promise<LocalCaptionJob[] | null> {
  const inside = (job: LocalCaptionJob) => isInsideFolder(job.localPath, context.folder);
  const open = jobs.filter((job) => job.appliedAt === null && inside(job));
  const done = context.checkApplied ? jobs.filter((job) => job.appliedAt !== null && inside(job)) : [];
  if (open.length === 0 && done.length === 0) return null;
  const [pending, reviewed] = await Promise.all([context.services.loadPending(context.session), context.services.loadReviewed(context.session)]);
  const items = [...pending, ...reviewed];
  const byName = (name: string) => items.find((item) => nameOf(item) === name.toLowerCase());
  const next = [...jobs];
  let changed = false;

  async function apply(job: LocalCaptionJob, item: PendingCaption): Promise<void> {
    const values = valuesOf(item);
    try {
      const finalPath = await guardLocalPath(job.localPath, () => context.services.applyCaption(context.session, job.localPath, values, context.settings));
      const updated: LocalCaptionJob = {
        ...job,
        localPath: finalPath,
        localName: fileNameOfPath(finalPath),
        appliedAt: context.now,
        appliedFieldsKey: localCaptionFieldsKey(values),
        pendingId: item.id != null ? String(item.id) : job.pendingId,
      };
      next[next.indexOf(job)] = updated;
      changed = true;
      context.applied(updated, job.localPath);
    } catch (error) {
      context.failed(job, failureText(error, "Could not write local metadata"));
    }
  }

  for (const waiting of open) {
    if (!context.current()) break;
    const item = byName(waiting.remoteName);
    if (!item) continue;
    let job = waiting;
    if (item.id != null && job.pendingId !== String(item.id)) {
      job = { ...job, pendingId: String(item.id) };
      next[next.indexOf(waiting)] = job;
      changed = true;
    }
    if (item.status === "rejected") {
      next[next.indexOf(job)] = { ...job, appliedAt: context.now };
      changed = true;
    } else if (approved(item)) await apply(job, item);
  }

  for (const job of done) {
    if (!context.current()) break;
    const item = (job.pendingId ? items.find((i) => String(i.id) === job.pendingId) : undefined) ?? byName(job.remoteName);
    if (!approved(item)) continue;
    const key = localCaptionFieldsKey(valuesOf(item));
    if (key === job.appliedFieldsKey) continue;
    // A review that ended just before the write is the one that was written.
    if (!job.appliedFieldsKey && !(reviewedAt(item) > (job.appliedAt ?? 0) + reviewAfterApplyMs)) {
      next[next.indexOf(job)] = { ...job, appliedFieldsKey: key };
      changed = true;
      continue;
    }
    await apply(job, item);
  }
  return changed ? next : null;
}
