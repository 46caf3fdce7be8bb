// What the metadata editor reads and writes for one photo: a local photo directly, a storage
// photo through its viewer copy with its storage sidecar filling the gaps.
import type { Session } from "../app/session";
import { emptyIptc, iptcFieldsFromXmp, IPTC_KEYS, xmpSidecarPath, type IptcFields } from "./iptcFields";
import { readLocalText } from "./localFileBytes";
import {
  cacheStorageSidecar, readLocalIptc, settleLocalIptc, writeLocalIptc, writeStorageIptc, writeStorageXmp, writeXmpFile,
  type IptcWriteAnswer,
} from "./photoMetadata";
import { isStoragePath } from "./storagePaths";
import { localCopyOfStorageFile } from "./viewerCopies";

export async function readEditorFields(path: string, user: Session | null): Promise<IptcFields> {
  if (!isStoragePath(path)) {
    await settleLocalIptc(path);
    return readLocalIptc(path);
  }
  if (!user) throw new Error("Sign in to read metadata on photos in Ferry Lane storage.");
  await settleLocalIptc(path);
  const copy = await localCopyOfStorageFile(user, path);
  await settleLocalIptc(copy);
  const sidecar = xmpSidecarPath(copy);
  await cacheStorageSidecar(user, path, sidecar);
  const own = await readLocalIptc(copy);
  const beside = await readLocalText(sidecar).then(iptcFieldsFromXmp, () => ({}) as Partial<IptcFields>);
  const merged = { ...emptyIptc(), ...own };
  for (const key of IPTC_KEYS) if (merged[key] === "" && beside[key]) merged[key] = beside[key] as string;
  return merged;
}

export async function writeEditorFields(path: string, user: Session | null, fields: Partial<IptcFields>): Promise<IptcWriteAnswer> {
  if (!isStoragePath(path)) return writeLocalIptc(path, fields);
  if (!user) throw new Error("Sign in to write metadata on photos in Ferry Lane storage.");
  return writeStorageIptc(user, path, fields);
}

/** An XMP file beside the photo: on the Mac for a local photo, in storage for a storage photo. */
export async function writeEditorXmp(path: string, user: Session | null, fields: Partial<IptcFields>): Promise<void> {
  if (!isStoragePath(path)) return writeXmpFile(xmpSidecarPath(path), fields);
  if (!user) throw new Error("Sign in to save metadata on photos in Ferry Lane storage.");
  return writeStorageXmp(user, path, fields);
}
