// The folder and file operations of Storage: the object-store view where the service offers
// it, else the user's storage server through the back end.
import type { Session } from "../app/session";
import { directCredentials, directSession, storageRequest, type StorageAnswer } from "./directStorage";
import { freeStorageName, joinStoragePath, storageParent, type StorageEntry } from "./storageNames";

export interface TransferTarget {
  mode: "b2" | "direct";
  url: string;
  apiKey: string | null;
  accessToken: string | null;
  serverUrl: string;
  size?: number;
}

/** A storage server refusal, with its status. */
export class StorageRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "StorageRequestError";
  }
}

const objectStoreView = () => import("./objectStoreView");
const encoded = encodeURIComponent;
const succeeded = (answer: StorageAnswer): boolean => answer.status >= 200 && answer.status <= 299;
const withoutTrailingSlash = (folder: string): string => folder.replace(/\/+$/, "") || "/";

function refusal(answer: StorageAnswer, fallback: string): StorageRequestError {
  return new StorageRequestError(answer.body.trim() || `${fallback} (${answer.status})`, answer.status);
}

function parseEntries(body: string): StorageEntry[] {
  try {
    const value = JSON.parse(body) as unknown;
    return Array.isArray(value) ? (value as StorageEntry[]) : [];
  } catch {
    return [];
  }
}

export async function listStorageFolder(session: Session, folder = "/Storage"): Promise<StorageEntry[]> {
  const path = folder || "/Storage";
  const listed = await (await objectStoreView()).listDesktopDirectory(session, path);
  if (listed) return listed;
  const answer = await storageRequest(session, `dirs?path=${encoded(path)}`);
  if (!succeeded(answer)) throw refusal(answer, "Failed to list folder");
  return parseEntries(answer.body).map((entry) => ({ ...entry, path: path === "/" ? `/${entry.name}` : `${path}/${entry.name}` }));
}

export async function createStorageFolder(session: Session, folder: string): Promise<void> {
  const path = withoutTrailingSlash(folder);
  if (path === "/" || path === "/Storage") return;
  const answer = await storageRequest(session, `dirs?path=${encoded(path)}&mkdir_parents=true`, { method: "POST" });
  // A folder that is already there is what the caller wanted.
  if (succeeded(answer) || answer.status === 400 || answer.status === 409 || answer.body.toLowerCase().includes("exist")) return;
  throw refusal(answer, "Failed to create folder");
}

function directTarget(session: Session, endpoint: string): TransferTarget {
  return { mode: "direct", url: `${session.serverUrl.replace(/\/+$/, "")}${endpoint}`, ...directCredentials(session), serverUrl: session.serverUrl };
}

export async function downloadTarget(session: Session, path: string): Promise<TransferTarget> {
  const direct = await directSession(session);
  const ticket = await (await objectStoreView()).prepareDesktopDownload(direct, path);
  if (ticket)
    return { mode: "b2", url: ticket.url, apiKey: null, accessToken: ticket.authorization, serverUrl: direct.serverUrl, size: ticket.size };
  return directTarget(direct, `/api/v2/user/files?path=${encoded(path)}`);
}

export async function uploadTarget(session: Session, folder: string, fileName: string): Promise<TransferTarget> {
  const direct = await directSession(session);
  const last = fileName.slice(Math.max(fileName.lastIndexOf("/"), fileName.lastIndexOf("\\")) + 1).trim();
  const name = last || fileName;
  const path = withoutTrailingSlash(folder) === "/" ? `/${name}` : joinStoragePath(folder, name);
  return directTarget(direct, `/api/v2/user/files/upload?path=${encoded(path)}`);
}

async function fileAction(session: Session, action: "copy" | "move", from: string, to: string, fallback: string): Promise<void> {
  const answer = await storageRequest(session, `file-actions/${action}?path=${encoded(from)}&target=${encoded(to)}`, { method: "POST" });
  if (!succeeded(answer)) throw refusal(answer, fallback);
}

export const copyStorageFile = (session: Session, from: string, to: string): Promise<void> =>
  fileAction(session, "copy", from, to, "Could not copy file");

export const moveStorageFile = (session: Session, from: string, to: string): Promise<void> =>
  fileAction(session, "move", from, to, "Failed to move file");

export async function removeStorageFile(session: Session, path: string): Promise<void> {
  const answer = await storageRequest(session, `files?path=${encoded(path)}`, { method: "DELETE" });
  if (succeeded(answer) || answer.status === 404) return;
  throw refusal(answer, "Could not remove file");
}

const alreadyGone = (error: unknown): boolean =>
  (error instanceof StorageRequestError && error.status === 404) ||
  (error instanceof Error && /not found|does not exist/i.test(error.message));

/** Moves a file into a folder under a free name; a file that is no longer there counts as moved. */
export async function moveIntoFolder(session: Session, path: string, name: string, targetFolder: string): Promise<void> {
  const target = targetFolder.replace(/\/+$/, "") || "/Storage";
  if (storageParent(path) === target) return;
  await createStorageFolder(session, target);
  const listed = await listStorageFolder(session, target);
  const destination = joinStoragePath(target, freeStorageName(name, listed.map((entry) => entry.name)));
  if (destination === path) return;
  try {
    await moveStorageFile(session, path, destination);
  } catch (error) {
    if (!alreadyGone(error)) throw error;
  }
}

