// The account's sync destinations: listing, creating, editing, switching and deleting them,
// testing a server's connection and browsing a destination's folders.
import { remoteNameFor } from "./syncNames";
import { encodeId, firstText, jsonFirst, plainRead, syncRequest, tolerant, type Reply, type SyncSession } from "./syncRequest";

export interface SyncDestination {
  id: string;
  nickname: string;
  type: string;
  enabled: boolean | number;
  config_error?: unknown;
  remote_folder?: string;
  source_folder?: string | null;
  remote_name?: string;
  [key: string]: unknown;
}

export interface SyncDestinationsReply {
  destinations: SyncDestination[];
  sync_paused?: boolean;
  plan_limit_note?: string;
  multiple_sync_sources?: boolean;
  desktop_local_sync?: boolean;
  sync_watch_folder?: string;
  source_folder?: string;
  [key: string]: unknown;
}

export interface DestinationFolder {
  name: string;
  path: string;
}

export async function loadSyncDestinations(session: SyncSession): Promise<SyncDestinationsReply> {
  const reply = await plainRead(await syncRequest(session, "GET", "/destinations"), (s) => `Failed to load destinations (${s})`);
  return { ...reply, destinations: Array.isArray(reply.destinations) ? (reply.destinations as SyncDestination[]) : [] };
}

export async function toggleSyncDestination(session: SyncSession, id: string, enabled: boolean): Promise<Reply> {
  return jsonFirst(await syncRequest(session, "PUT", `/destinations/${encodeId(id)}/toggle`, { enabled }), (s) => `Toggle failed (${s})`);
}

export async function deleteSyncDestination(session: SyncSession, id: string): Promise<void> {
  await tolerant(await syncRequest(session, "DELETE", `/destinations/${encodeId(id)}`), (s) => `Delete failed (${s})`);
}

export async function testDestinationConnection(session: SyncSession, type: string, credentials: Record<string, unknown>): Promise<void> {
  const response = await syncRequest(session, "POST", "/test-connection", { type, credentials });
  const fallback = (s: number) => `Connection test failed (${s})`;
  const reply = await jsonFirst(response, fallback);
  if (reply.success === false) throw new Error(firstText(reply) ?? fallback(response.status));
}


async function createdDestination(response: Awaited<ReturnType<typeof syncRequest>>, fallback: (status: number) => string): Promise<SyncDestination> {
  const reply = await jsonFirst(response, fallback);
  const created = (typeof reply.destination === "object" && reply.destination !== null ? reply.destination : reply) as Reply;
  if (typeof created.id !== "string" && typeof created.id !== "number") throw new Error(firstText(reply) ?? fallback(response.status));
  return { ...created, id: String(created.id) } as SyncDestination;
}

export async function createServerDestination(
  session: SyncSession,
  nickname: string,
  type: string,
  credentials: Record<string, unknown>,
  remoteFolder: string,
): Promise<SyncDestination> {
  const body = {
    nickname: nickname.trim(),
    type,
    credentials: { ...credentials, remotePath: remoteFolder },
    remote_name: remoteNameFor(session, type, nickname),
    remote_folder: remoteFolder.trim() || "/",
    transferMode: "copy",
    enabled: true,
  };
  return createdDestination(await syncRequest(session, "POST", "/destinations", body), (s) => `Create failed (${s})`);
}

export async function createEmailDestination(session: SyncSession, nickname: string, credentials: Record<string, unknown>): Promise<SyncDestination> {
  const body = {
    nickname: nickname.trim(),
    type: "email",
    credentials,
    remote_name: remoteNameFor(session, "email", nickname),
    remote_folder: "/",
    transferMode: "copy",
    enabled: true,
  };
  return createdDestination(await syncRequest(session, "POST", "/destinations", body), (s) => `Create failed (${s})`);
}

export async function completeDestinationOAuth(session: SyncSession, pendingId: string, remoteFolder?: string): Promise<SyncDestination> {
  const body: Reply = { pendingId };
  if (remoteFolder) body.remoteFolder = remoteFolder;
  return createdDestination(await syncRequest(session, "POST", "/oauth/complete", body), (s) => `Could not finish connecting (${s})`);
}

export interface DestinationChanges {
  nickname?: string;
  remote_folder?: string;
  source_folder?: string | null;
}

export async function updateSyncDestination(session: SyncSession, id: string, changes: DestinationChanges): Promise<Reply> {
  const body: Reply = {};
  for (const key of ["nickname", "remote_folder", "source_folder"] as const) if (key in changes && changes[key] !== undefined) body[key] = changes[key];
  const reply = await jsonFirst(await syncRequest(session, "PUT", `/destinations/${encodeId(id)}`, body), (s) => `Update failed (${s})`);
  return typeof reply.destination === "object" && reply.destination !== null ? (reply.destination as Reply) : {};
}

export type BrowseTarget = { pendingId: string } | { destinationId: string };

export async function browseDestinationFolders(session: SyncSession, target: BrowseTarget, path: string, newFolderName?: string): Promise<DestinationFolder[]> {
  const pending = "pendingId" in target;
  const body: Reply = pending ? { pendingId: target.pendingId, path } : { destinationId: target.destinationId, path };
  if (newFolderName !== undefined) Object.assign(body, { action: "mkdir", folderName: newFolderName });
  const response = await syncRequest(session, "POST", pending ? "/browse-cloud" : "/browse-destination", body);
  const reply = await jsonFirst(response, (s) => `Could not list folders (${s})`, ["details", "error"]);
  return Array.isArray(reply.folders) ? (reply.folders as DestinationFolder[]) : [];
}
