// Files chosen by hand uploaded into the sync watch folder: one allowance hold for the sum of
// their sizes, one upload after the other, the hold settled with what went up.
import { failureText } from "../app/failureText";
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { reserveAllowance, requestUploadScan, settleAllowance } from "../storage/allowance";
import { fileNameOfPath } from "../storage/localNames";
import { QuotaExceededUploadError, showQuotaNotice } from "../storage/quotaNotice";
import { uploadLocalPath } from "../storage/uploadClient";
import { toRemoteFolder } from "./folderRules";
import { uploadSummary, type UploadOutcome } from "./workspaceRules";

export interface UploadDeps {
  fileSize(path: string): Promise<number>;
  upload: typeof uploadLocalPath;
  reserve: typeof reserveAllowance;
  settle: typeof settleAllowance;
  scan: typeof requestUploadScan;
  quotaNotice(kind: string, planKey: string | null, message: string): void;
}

export const shellUploadDeps: UploadDeps = {
  fileSize: async (path) => Number(await invoke<number>("local_file_size", { path })),
  upload: uploadLocalPath,
  reserve: reserveAllowance,
  settle: settleAllowance,
  scan: requestUploadScan,
  quotaNotice: (kind, planKey, message) => void showQuotaNotice(kind, planKey, message),
};

function noteQuota(deps: UploadDeps, error: unknown): void {
  if (error instanceof QuotaExceededUploadError) deps.quotaNotice(error.kind, error.planKey ?? null, error.message);
}

/**
 * Uploads `paths` into the saved folder, reporting progress texts, and ends with the error or
 * the note to show. A file whose size cannot be read counts as failed and is left out of the
 * hold, so the hold covers only what may go up.
 */
export async function uploadIntoSyncFolder(
  session: Session,
  paths: readonly string[],
  savedFolder: string,
  progress: (text: string) => void,
  deps: UploadDeps = shellUploadDeps,
): Promise<{ error: string } | { note: string }> {
  const total = paths.length;
  const target = toRemoteFolder(savedFolder);
  progress(`Uploading 0 of ${total}…`);
  const outcome: UploadOutcome = { total, uploaded: 0, failures: [], viaStorageServer: false };
  const sizes = new Map<string, number>();
  for (const path of paths) {
    try {
      sizes.set(path, await deps.fileSize(path));
    } catch (error) {
      outcome.failures.push(`${fileNameOfPath(path)}: ${failureText(error, "Upload failed")}`);
    }
  }
  let hold;
  try {
    hold = await deps.reserve(session, [...sizes.values()].reduce((sum, size) => sum + size, 0));
  } catch (error) {
    noteQuota(deps, error);
    return { error: failureText(error, "Could not check storage allowance") };
  }
  let bytes = 0;
  try {
    let index = 0;
    for (const path of paths) {
      index += 1;
      if (!sizes.has(path)) continue;
      const name = fileNameOfPath(path);
      progress(`Uploading ${index} of ${total}: ${name}`);
      try {
        const mode = await deps.upload(session, target, path, { reserved: true });
        bytes += sizes.get(path)!;
        outcome.uploaded += 1;
        if (mode === "sftpgo") outcome.viaStorageServer = true;
      } catch (error) {
        noteQuota(deps, error);
        outcome.failures.push(`${name}: ${failureText(error, "Upload failed")}`);
      }
    }
  } finally {
    deps.settle(session, hold, bytes);
    if (bytes > 0) void deps.scan(session);
  }
  return uploadSummary(outcome, target, savedFolder);
}
