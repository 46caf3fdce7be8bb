// Account-wide sync controls: pause, status, retries, the watch folder, conversion settings
// and sending one storage file to chosen destinations.
import { replyObject, serviceUrl } from "../storage/serviceCalls";
import { apiFetch, apiHeaders } from "../app/api";
import { firstText, jsonFirst, plainRead, syncRequest, tolerant, type Reply, type SyncSession } from "./syncRequest";

export interface SyncStatus {
  state?: string;
  [key: string]: unknown;
}

export interface ConversionSettings {
  enabled: boolean;
  isPaused?: boolean;
  paused?: boolean;
  maxEdge: number | string;
  maxMegabytes: number | string;
  keepOriginal: boolean;
  syncTarget: "jpeg" | "heif";
  jpegDestinationId: null;
  jpegResize: { enabled: boolean; maxEdge: number | string; maxMegabytes: number | string; keepOriginal: boolean };
  [key: string]: unknown;
}

export async function toggleSyncPause(session: SyncSession): Promise<{ sync_paused: boolean; message?: string }> {
  const response = await syncRequest(session, "POST", "/toggle-pause");
  const fallback = (s: number) => `Pause toggle failed (${s})`;
  const reply = await jsonFirst(response, fallback);
  if (typeof reply.sync_paused !== "boolean") throw new Error(firstText(reply) ?? fallback(response.status));
  return { sync_paused: reply.sync_paused, ...(typeof reply.message === "string" ? { message: reply.message } : {}) };
}

export async function loadSyncStatus(session: SyncSession): Promise<SyncStatus> {
  return plainRead(await syncRequest(session, "GET", "/status"), (s) => `Failed to load sync status (${s})`);
}

export async function retryAllFailedSyncs(session: SyncSession): Promise<string> {
  const reply = await tolerant(await syncRequest(session, "POST", "/retry-all", "{}"), (s) => `Could not retry failed copies (${s})`);
  return typeof reply.message === "string" && reply.message ? reply.message : "Failed copies queued again.";
}

export async function retrySyncJob(session: SyncSession, jobId: string): Promise<void> {
  await tolerant(await syncRequest(session, "POST", "/retry", { jobId }), (s) => `Could not retry this sync (${s})`);
}

export async function clearSyncLogs(session: SyncSession): Promise<void> {
  await tolerant(await syncRequest(session, "DELETE", "/logs"), (s) => `Could not clear logs (${s})`);
}

export async function loadConversionSettings(session: SyncSession): Promise<ConversionSettings> {
  return (await jsonFirst(await syncRequest(session, "GET", "/heic-status"), (s) => `Could not load conversion settings (${s})`)) as ConversionSettings;
}

export async function saveConversionSettings(session: SyncSession, settings: ConversionSettings): Promise<ConversionSettings> {
  const body = { ...settings, jpegDestinationId: null };
  return (await jsonFirst(await syncRequest(session, "POST", "/configure-heic", body), (s) => `Could not save conversion settings (${s})`)) as ConversionSettings;
}

/** Makes `folder` the account's watch folder in storage (and ends a watch of a folder on this Mac). */
export async function saveSyncWatchFolder(session: SyncSession, folder: string): Promise<string> {
  const body = { sync_watch_folder: folder, desktop_local_sync: false };
  const reply = await jsonFirst(await syncRequest(session, "POST", "/configure-watch", body), (s) => `Could not save watch folder (${s})`);
  return typeof reply.sync_watch_folder === "string" && reply.sync_watch_folder ? reply.sync_watch_folder : folder;
}

export async function setDesktopLocalSync(session: SyncSession, on: boolean): Promise<void> {
  await jsonFirst(await syncRequest(session, "POST", "/configure-watch", { desktop_local_sync: on }), (s) => `Could not save the local watch (${s})`);
}

const acceptedEnqueue = new Set(["queued", "ok", "held"]);

export async function enqueueSyncFile(session: SyncSession, path: string, destinationIds: string[]): Promise<void> {
  const response = await apiFetch(serviceUrl("/api/sync/enqueue-file"), {
    method: "POST",
    headers: apiHeaders(session, true),
    body: JSON.stringify({ path, destinationIds }),
  });
  const reply: Reply = await replyObject(response);
  const refused = !response.ok || Boolean(reply.error) || (reply.status !== undefined && reply.status !== null && !acceptedEnqueue.has(String(reply.status)));
  if (refused) throw new Error(firstText(reply, ["message", "error", "reason"]) ?? "The sync service could not send to those destinations.");
}
