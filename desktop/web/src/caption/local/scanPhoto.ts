// One photo's way to the caption service: read from the back end (HEIF rendered as JPEG),
// prepared, its thumbnail kept in the caption cache while it is sent under its scan name.
import type { Session } from "../../app/session";
import { invoke } from "../../shell/ipc";
import { fileNameOfPath } from "../../storage/localNames";
import { isHeifPath } from "../../viewer/localCaption";
import { bytesFromBase64 } from "../../viewer/localFileBytes";
import type { LocalCaptionServices } from "./services";

const typeOf = (name: string): string => (/\.png$/i.test(name) ? "image/png" : isHeifPath(name) ? "image/heic" : "image/jpeg");

export async function readPhotoFile(path: string, services: Pick<LocalCaptionServices, "heifAsJpeg">): Promise<File> {
  const name = fileNameOfPath(path);
  const bytes = bytesFromBase64(await invoke<string>("read_local_file_base64", { path }));
  const file = new File([bytes], name, { type: typeOf(name) });
  return isHeifPath(path) ? services.heifAsJpeg(file, path) : file;
}

export async function sendPhotoForCaption(session: Session, path: string, scanName: string, services: LocalCaptionServices): Promise<void> {
  const prepared = await services.prepare(await readPhotoFile(path, services), { forceEncode: isHeifPath(path) });
  // The cache write and the send each carry the whole photo to the back end and do not depend
  // on each other: side by side. The step ends once both have.
  const stored = services.storeThumb(scanName, prepared).catch(() => undefined);
  try {
    await services.sendScan(session, scanName, prepared);
  } finally {
    await stored;
  }
}
