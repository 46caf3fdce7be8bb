// The sync workspace's plain rules: local sync kept in step with the service, the shown
// source folder, the upload summary and a variable put into the rename pattern.
import type { AppSettings } from "../app/appSettings";
import { accountWatchFolder, fromRemoteFolder, toRemoteFolder } from "./folderRules";
import type { SyncDestinationsReply } from "./syncDestinations";

export type LocalSyncSettings = Pick<AppSettings, "localSyncFolder" | "localSyncWatching" | "localSyncRemoteFolder">;

/** The settings to save so the desktop's local sync follows the service, or null for none. */
export function localSyncStep(reply: SyncDestinationsReply, local: LocalSyncSettings): Partial<LocalSyncSettings> | null {
  if (!local.localSyncWatching) return null;
  const watch = accountWatchFolder(reply);
  const remote = toRemoteFolder(watch);
  const current = local.localSyncRemoteFolder || "/";
  if (reply.desktop_local_sync === false && watch !== fromRemoteFolder(current)) return { localSyncWatching: false, localSyncFolder: "" };
  if (reply.desktop_local_sync === true && remote !== current) return { localSyncRemoteFolder: remote };
  return null;
}

/** The folder the Sync Source card shows before a pick of its own. */
export function shownSourceFolder(local: LocalSyncSettings, selected: string, saved: string): string {
  if (local.localSyncWatching && local.localSyncFolder.trim()) return local.localSyncFolder;
  return selected || saved;
}

export interface UploadOutcome {
  total: number;
  uploaded: number;
  failures: string[];
  viaStorageServer: boolean;
}

/** The error (with failures) or the note (without) an upload ends with. */
export function uploadSummary(outcome: UploadOutcome, target: string, savedFolder: string): { error: string } | { note: string } {
  if (outcome.failures.length) {
    const joined = outcome.failures.join(" ");
    return { error: outcome.uploaded > 0 ? `Uploaded ${outcome.uploaded} of ${outcome.total}. ${joined}` : joined };
  }
  const where = target !== "/" ? target : outcome.viaStorageServer ? `${savedFolder} (via LIVE)` : "Storage";
  return { note: `Uploaded ${outcome.uploaded} file${outcome.uploaded === 1 ? "" : "s"} to ${where}.` };
}

/** The pattern with "{key}" over the selection (kept within the text) and the caret after it. */
export function insertVariable(pattern: string, selection: { start: number; end: number }, key: string): { pattern: string; caret: number } {
  const clamp = (n: number) => Math.min(pattern.length, Math.max(0, Number.isFinite(n) ? n : pattern.length));
  const start = Math.min(clamp(selection.start), clamp(selection.end));
  const end = Math.max(clamp(selection.start), clamp(selection.end));
  const token = `{${key}}`;
  return { pattern: pattern.slice(0, start) + token + pattern.slice(end), caret: start + token.length };
}
