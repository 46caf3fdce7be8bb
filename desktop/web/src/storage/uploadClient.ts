// One local file into a Storage folder: through the object store when the service opens an
// upload session for it, else straight to the user's storage server; the back end sends the
// bytes, this module arranges the target, the allowance and the board row.
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { noHold, requestUploadScan, reserveAllowance, settleAllowance, type AllowanceHold } from "./allowance";
import { safeFileName } from "./localNames";
import { quotaError } from "./quotaNotice";
import { postService, replyObject, textField } from "./serviceCalls";
import { uploadTarget } from "./storageFiles";
import { dropTransfer, markActive } from "./transferBoard";

export type UploadMode = "b2" | "sftpgo";

const completionTries = 3;
const completionWaitMs = 400;
// Answers that another try cannot change.
const finalStatuses = new Set([400, 401, 409]);

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

const asError = (error: unknown): Error => (error instanceof Error ? error : new Error(String(error)));

async function uploadDirect(session: Session, folder: string, localPath: string, fileName: string, size: number, progressId: string) {
  const target = await uploadTarget(session, folder, fileName);
  await invoke("upload_local_file", {
    localPath,
    uploadUrl: target.url,
    authMode: "direct",
    accessToken: target.accessToken,
    serverUrl: target.serverUrl,
    apiKey: target.apiKey,
    expectedSize: size > 0 ? size : null,
    progressId,
  }).catch((error) => Promise.reject(asError(error)));
}

interface ObjectSession {
  uploadUrl: string;
  authorizationToken: string;
  fileName: string;
  objectKey: string;
  virtualPath: string;
}

// The service's upload session, or null when the file should go to the storage server.
async function openObjectSession(session: Session, folder: string, fileName: string, size: number): Promise<ObjectSession | null> {
  const response = await postService(session, "/api/storage/upload-session", { directory: folder, fileName, size }).catch(() => null);
  if (!response) return null;
  if (response.status === 413) throw await quotaError(session, "storage");
  if (!response.ok) return null;
  const reply = await replyObject(response);
  if (reply.mode !== "b2") return null;
  const opened = {
    uploadUrl: textField(reply, "uploadUrl"),
    authorizationToken: textField(reply, "authorizationToken"),
    fileName: textField(reply, "fileName"),
    objectKey: textField(reply, "objectKey"),
    virtualPath: textField(reply, "virtualPath"),
  };
  return opened.uploadUrl && opened.authorizationToken && opened.fileName && opened.objectKey ? opened : null;
}

async function completeObject(session: Session, opened: ObjectSession, size: number): Promise<void> {
  let last: Error | null = null;
  for (let attempt = 1; attempt <= completionTries; attempt++) {
    const body = { virtualPath: opened.virtualPath, objectKey: opened.objectKey, size };
    const response = await postService(session, "/api/storage/upload-complete", body).catch((error) => {
      last = asError(error);
      return null;
    });
    if (response?.ok) return;
    if (response) {
      if (response.status === 413) throw await quotaError(session, "storage");
      last = new Error(textField(await replyObject(response), "error").trim() || `Upload failed (${response.status})`);
      if (finalStatuses.has(response.status)) throw last;
    }
    if (attempt < completionTries) await sleep(completionWaitMs * attempt);
  }
  throw last ?? new Error("Upload failed");
}

export async function uploadToFolder(
  session: Session,
  folder: string,
  localPath: string,
  fileName: string,
  size: number,
  progressId: string,
): Promise<UploadMode> {
  const opened = size > 0 ? await openObjectSession(session, folder, fileName, size) : null;
  if (!opened) {
    await uploadDirect(session, folder, localPath, fileName, size, progressId);
    return "sftpgo";
  }
  await invoke("upload_local_file", {
    localPath,
    uploadUrl: opened.uploadUrl,
    authMode: "b2",
    accessToken: opened.authorizationToken,
    serverUrl: session.serverUrl,
    apiKey: null,
    expectedSize: size,
    b2FileName: opened.fileName,
    progressId,
  }).catch((error) => Promise.reject(asError(error)));
  await completeObject(session, opened, size);
  return "b2";
}

export interface UploadOptions {
  fileName?: string;
  /** The caller already holds the allowance for this file. */
  reserved?: boolean;
}

/** A manual upload: the board row while it runs, the allowance around it, the scan after it. */
export async function uploadLocalPath(session: Session, folder: string, localPath: string, options: UploadOptions = {}): Promise<UploadMode> {
  const name = safeFileName(options.fileName ?? localPath.slice(Math.max(localPath.lastIndexOf("/"), localPath.lastIndexOf("\\")) + 1));
  const size = Number(await invoke<number>("local_file_size", { path: localPath }).catch((error) => Promise.reject(asError(error))));
  const id = `upload:${localPath}`;
  void markActive({ id, direction: "upload", name, source: "Upload", bytesTotal: size > 0 ? size : 0 });
  let hold: AllowanceHold = noHold;
  try {
    if (!options.reserved) hold = await reserveAllowance(session, size);
    const mode = await uploadToFolder(session, folder, localPath, name, size, id);
    settleAllowance(session, hold, size);
    if (!options.reserved && size > 0) void requestUploadScan(session);
    return mode;
  } catch (error) {
    settleAllowance(session, hold, 0);
    throw error;
  } finally {
    void dropTransfer(id);
  }
}
