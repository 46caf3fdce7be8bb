// The Finder's "assign source" action for the sync roles: the folder becomes the account's sync
// watch folder, local sync stops, and the sync workspace is told which folder was confirmed.
import { failureText } from "../app/failureText";
import type { AppSettings, Workspace } from "../app/appSettings";
import type { Session } from "../app/session";
import { isArchiveFolder } from "./folderRules";
import { saveSyncWatchFolder } from "./syncControl";

export interface AssignSourceDeps {
  session(): Session | null;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
  openWorkspace(id: Workspace): Promise<unknown>;
  confirmed(path: string): void;
  failed(message: string): void;
  saveWatchFolder?: typeof saveSyncWatchFolder;
}

const syncRoles = new Set(["sync", "both"]);

/** Handles one `finder-assign-source` event {path, role}; other roles are left to their owners. */
export async function assignSyncSource(payload: unknown, deps: AssignSourceDeps): Promise<void> {
  const record = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  const path = typeof record.path === "string" ? record.path.trim() : "";
  const role = typeof record.role === "string" ? record.role : "";
  if (!path || !syncRoles.has(role)) return;
  const session = deps.session();
  if (!session) return deps.failed("Sign in to set this folder.");
  if (isArchiveFolder(path)) return deps.failed("Sent, Failed, and Rejected cannot be the sync source.");
  try {
    const saved = await (deps.saveWatchFolder ?? saveSyncWatchFolder)(session, path);
    await deps.saveSettings({ localSyncWatching: false, localSyncFolder: "" });
    deps.confirmed(saved);
    if (role === "sync") await deps.openWorkspace("sync");
  } catch (error) {
    deps.failed(failureText(error, "Could not set the sync source."));
  }
}
