// The service's object-store view of Storage: listings and download tickets. Loaded on first
// use; a null answer sends the caller to the storage server instead.
import { quotaError } from "./quotaNotice";
import { postService, replyObject, textField, type ServiceSession } from "./serviceCalls";
import type { StorageEntry } from "./storageNames";

export interface ObjectTicket {
  mode: "b2";
  url: string;
  authorization: string;
  size: number;
}

export async function listDesktopDirectory(session: ServiceSession, path: string): Promise<StorageEntry[] | null> {
  try {
    const response = await postService(session, "/api/storage/files", { action: "list", path });
    if (!response.ok) return null;
    const reply = await replyObject(response);
    return reply.mode === "b2" && Array.isArray(reply.files) ? (reply.files as StorageEntry[]) : null;
  } catch {
    return null;
  }
}

export async function prepareDesktopDownload(session: ServiceSession, path: string): Promise<ObjectTicket | null> {
  const response = await postService(session, "/api/storage/files", { action: "download", path }).catch(() => null);
  if (!response || response.status === 404) return null;
  if (response.status === 413) throw await quotaError(session, "download");
  if (!response.ok) return null;
  const reply = await replyObject(response);
  const url = textField(reply, "url");
  const authorization = textField(reply, "authorization");
  if (reply.mode !== "b2" || !url || !authorization) return null;
  const size = typeof reply.size === "number" && Number.isFinite(reply.size) ? reply.size : 0;
  return { mode: "b2", url, authorization, size };
}
