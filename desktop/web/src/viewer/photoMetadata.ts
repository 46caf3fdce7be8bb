// The one way the viewer, the metadata editor and the marks read and write a photo's IPTC
// fields: local photos through the back end, storage photos as local copies in the viewer
// cache, written there and uploaded back. Writes of one path run one after another.
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { invoke } from "../shell/ipc";
import { downloadTarget } from "../storage/storageFiles";
import { uploadLocalPath } from "../storage/uploadClient";
import { writeMarkIntoPhoto } from "../tether/marksStore";
import type { TetherMark } from "../tether/marks";
import { IPTC_KEYS, isMissingSidecarError, xmpSidecarPath, type IptcFields } from "./iptcFields";
import { forgetStoragePhotoInfo } from "./photoInfoMemory";
import { isStoragePath, parentFolderPath, pathBaseName } from "./storagePaths";
import { forgetViewerCopy, localCopyOfStorageFile } from "./viewerCopies";
import { CountsBusy, pathWriteBusy, queueOnPath, settlePath, Settles } from "./writeChains";

export type IptcWriteAnswer = "exiftool" | "sidecar" | "skipped";
type FieldInput = Partial<Record<string, string | undefined>>;

const markNotWritten = "The mark could not be written to the photo.";

function iptcOnly(fields: FieldInput): Record<string, string> | null {
  const chosen = IPTC_KEYS.filter((key) => key in fields);
  return chosen.length === 0 ? null : Object.fromEntries(chosen.map((key) => [key, fields[key] ?? ""]));
}

export async function readLocalIptc(path: string): Promise<IptcFields> {
  const answer = await invoke<Record<string, unknown>>("read_local_rename_metadata", { path });
  const text = (key: string) => (typeof answer?.[key] === "string" ? (answer[key] as string) : "");
  const record = Object.fromEntries([...IPTC_KEYS, "capturedAt"].map((key) => [key, text(key)])) as IptcFields;
  record.personInImage = text("personInImage") || text("persons");
  return record;
}

export function writeLocalIptc(path: string, fields: FieldInput): Promise<IptcWriteAnswer> {
  return queueOnPath(path, async () => {
    const chosen = iptcOnly(fields);
    if (!chosen) return "skipped";
    const answer = await invoke<string>("apply_local_image_metadata", { path, fields: chosen });
    return answer === "sidecar" ? "sidecar" : "exiftool";
  }, CountsBusy.WhileQueued, Settles.AsTask);
}

export async function writeXmpFile(sidecarPath: string, fields: FieldInput): Promise<void> {
  await invoke("write_xmp_file", { path: sidecarPath, fields: iptcOnly(fields) ?? {} });
}

export const settleLocalIptc = (path: string): Promise<void> => settlePath(path);

export const storageWriteBusy = (path: string): boolean => pathWriteBusy(path);

export function storagePhotoEditable(path: string, user: unknown): boolean {
  if (path === "") return false;
  return !isStoragePath(path) || Boolean(user);
}

/** Downloads the storage photo's sidecar beside its local copy; a sidecar that is not there removes the stale one. */
async function fetchStorageSidecar(session: Session, storagePath: string, localSidecar: string): Promise<void> {
  try {
    const ticket = await downloadTarget(session, xmpSidecarPath(storagePath));
    await invoke("download_remote_file", {
      localPath: localSidecar,
      downloadUrl: ticket.url,
      authMode: ticket.mode,
      accessToken: ticket.accessToken,
      serverUrl: ticket.serverUrl,
      apiKey: ticket.apiKey,
      expectedSize: ticket.size !== undefined && ticket.size > 0 ? ticket.size : null,
      progressId: null,
    });
  } catch (error) {
    if (!isMissingSidecarError(failureText(error, ""))) throw error;
    await invoke("remove_local_file", { path: localSidecar }).catch(() => undefined);
  }
}

export function cacheStorageSidecar(session: Session, storagePath: string, localSidecar: string): Promise<void> {
  return queueOnPath(storagePath, async () => {
    try {
      if (!pathWriteBusy(storagePath)) {
        const size = await invoke<number>("local_file_size", { path: localSidecar }).catch(() => 0);
        if (Number(size) > 0) return;
      }
      const ticket = await downloadTarget(session, xmpSidecarPath(storagePath));
      await invoke("download_remote_file", {
        localPath: localSidecar, downloadUrl: ticket.url, authMode: ticket.mode, accessToken: ticket.accessToken,
        serverUrl: ticket.serverUrl, apiKey: ticket.apiKey, expectedSize: null, progressId: null,
      });
    } catch {
      // Reading goes on with the photo's own fields.
    }
  }, CountsBusy.No, Settles.Always);
}

async function uploadBeside(session: Session, storagePath: string, localPath: string, name: string): Promise<void> {
  try {
    await uploadLocalPath(session, parentFolderPath(storagePath), localPath, { fileName: name });
  } catch (error) {
    await forgetViewerCopy(storagePath, session);
    throw error;
  }
}

const storageSidecarName = (storagePath: string) => pathBaseName(xmpSidecarPath(storagePath));

export function writeStorageIptc(session: Session, storagePath: string, fields: FieldInput): Promise<IptcWriteAnswer> {
  return queueOnPath(storagePath, async () => {
    const copy = await localCopyOfStorageFile(session, storagePath, { forEdit: true });
    await fetchStorageSidecar(session, storagePath, xmpSidecarPath(copy));
    const answer = await writeLocalIptc(copy, fields);
    if (answer === "skipped") return answer;
    if (answer === "sidecar") await uploadBeside(session, storagePath, xmpSidecarPath(copy), storageSidecarName(storagePath));
    else await uploadBeside(session, storagePath, copy, pathBaseName(storagePath));
    forgetStoragePhotoInfo(storagePath);
    return answer;
  }, CountsBusy.WhileRunning, Settles.AsTask);
}

export function writeStorageMark(session: Session, storagePath: string, mark: TetherMark): Promise<void> {
  return queueOnPath(storagePath, async () => {
    const copy = await localCopyOfStorageFile(session, storagePath, { forEdit: true });
    await settleLocalIptc(copy);
    await fetchStorageSidecar(session, storagePath, xmpSidecarPath(copy));
    const answer = await writeMarkIntoPhoto(copy, mark);
    if (answer === "skipped") throw new Error(markNotWritten);
    if (answer === "sidecar") await uploadBeside(session, storagePath, xmpSidecarPath(copy), storageSidecarName(storagePath));
    else await uploadBeside(session, storagePath, copy, pathBaseName(storagePath));
    forgetStoragePhotoInfo(storagePath);
  }, CountsBusy.WhileRunning, Settles.Always);
}

export function writeStorageXmp(session: Session, storagePath: string, fields: FieldInput): Promise<void> {
  return queueOnPath(storagePath, async () => {
    const copy = await localCopyOfStorageFile(session, storagePath, { forEdit: true });
    await settleLocalIptc(copy);
    const sidecar = xmpSidecarPath(copy);
    await fetchStorageSidecar(session, storagePath, sidecar);
    await writeXmpFile(sidecar, fields);
    await uploadBeside(session, storagePath, sidecar, storageSidecarName(storagePath));
    forgetStoragePhotoInfo(storagePath);
  }, CountsBusy.WhileRunning, Settles.Always);
}
