// Photos and folders dropped onto the AI caption workspace: storage photos (also those inside
// the Finder drive's local folder) go to the caption service by path, photos of this Mac are
// uploaded one by one for a local scan. One message tells the user what happened.
import { failureText } from "../app/failureText";
import { sendLocalScan, sendPathsForCloudCaption, scanSendResultText, type CaptionSession } from "../caption/captionClient";
import { storeLocalScanThumb } from "../caption/captionCache";
import { prepareCaptionImage } from "../caption/captionImage";
import { localCaptionJobStore, localScanName } from "../caption/localCaptionJobs";
import { invoke } from "../shell/ipc";
import { shellStore, type KeyValueStore } from "../shell/keyValueStore";
import { heifAsJpegFile, isHeifPath } from "./localCaption";
import { bytesFromBase64 } from "./localFileBytes";
import { pathBaseName, pathExtension, storagePathFromLocal } from "./storagePaths";

export const dropPhotoLimit = 500;
export const localScanSizeLimit = 83_886_080;
export const localFolderScanNotice = "You've chosen a folder on this Mac. Only files added to that folder will be scanned.";
export const emptyDropText = "Drop photos here to scan them.";
export const truncatedDropText = "Only the first 500 photos were sent.";

const scanExtensions = new Set(["jpg", "jpeg", "png", "heic", "heif", "hif"]);

export const isCaptionScanPhoto = (path: string): boolean => scanExtensions.has(pathExtension(pathBaseName(path)));

interface Collection {
  storage: string[];
  local: string[];
  taken: Set<string>;
  skipped: number;
  truncated: boolean;
}

function take(into: Collection, list: string[], path: string): void {
  if (into.taken.has(path)) return;
  if (into.taken.size >= dropPhotoLimit) {
    into.truncated = true;
    return;
  }
  into.taken.add(path);
  list.push(path);
}

function consider(into: Collection, path: string): void {
  const storage = storagePathFromLocal(path);
  if (storage !== null) {
    if (isCaptionScanPhoto(storage)) take(into, into.storage, storage);
    else into.skipped++;
  } else if (isCaptionScanPhoto(path)) take(into, into.local, path);
  else into.skipped++;
}

interface ListedFile {
  path?: unknown;
  name?: unknown;
}

async function collect(dropped: readonly string[]): Promise<Collection> {
  const into: Collection = { storage: [], local: [], taken: new Set(), skipped: 0, truncated: false };
  for (const raw of dropped) {
    const text = raw.trim();
    if (text === "") continue;
    if (isCaptionScanPhoto(text)) {
      consider(into, text);
      continue;
    }
    const listed = await invoke<ListedFile[]>("list_local_files", { path: text, recursive: true }).catch(() => null);
    const photos = (Array.isArray(listed) ? listed : [])
      .map((entry) => (typeof entry.path === "string" ? entry.path : ""))
      .filter((path, i) => path !== "" && (isCaptionScanPhoto(path) || isCaptionScanPhoto(String(listed?.[i]?.name ?? ""))));
    if (photos.length === 0) into.skipped++;
    for (const path of photos) consider(into, path);
  }
  return into;
}

export interface DropCaptionDeps {
  store?: KeyValueStore;
  now?: () => number;
  // The page's own image preparation decodes in the web view; tests without one pass theirs.
  prepare?: typeof prepareCaptionImage;
}

async function imageFileOf(path: string): Promise<File> {
  const name = pathBaseName(path);
  const bytes = bytesFromBase64(await invoke<string>("read_local_file_base64", { path }));
  const type = pathExtension(name) === "png" ? "image/png" : isHeifPath(path) ? "image/heic" : "image/jpeg";
  const file = new File([bytes], name, { type });
  return isHeifPath(path) ? heifAsJpegFile(file, path) : file;
}

async function sendLocalPhoto(session: CaptionSession, path: string, deps: DropCaptionDeps): Promise<void> {
  const name = pathBaseName(path);
  // One size question per photo; a failed answer lets the photo through.
  const size = await invoke<number>("local_file_size", { path }).then(Number, () => 0);
  if (size > localScanSizeLimit) throw new Error(`${name} is too large to scan`);
  const prepared = await (deps.prepare ?? prepareCaptionImage)(await imageFileOf(path), { forceEncode: isHeifPath(path) });
  const scanName = localScanName(name);
  // The review shows this copy until the service has a preview; without it the photo still goes.
  await storeLocalScanThumb(scanName, prepared).catch(() => null);
  await sendLocalScan(session, scanName, prepared);
  await localCaptionJobStore(deps.store ?? shellStore()).recordLocalScan(session.serverUrl, path, scanName, (deps.now ?? Date.now)());
}

/** Sends what was dropped for captioning and answers the message to show. */
export async function sendDroppedForCaption(session: CaptionSession, dropped: readonly string[], deps: DropCaptionDeps = {}): Promise<string> {
  const collection = await collect(dropped);
  const parts: string[] = [];
  if (collection.storage.length > 0) parts.push(scanSendResultText(await sendPathsForCloudCaption(session, collection.storage)));
  let sent = 0;
  const failures: string[] = [];
  for (const path of collection.local) {
    try {
      await sendLocalPhoto(session, path, deps);
      sent++;
    } catch (error) {
      failures.push(failureText(error, pathBaseName(path)));
    }
  }
  if (sent > 0) parts.push(`Sent ${sent} local photo${sent === 1 ? "" : "s"} for caption.`);
  parts.push(...failures.slice(0, 3));
  if (collection.truncated) parts.push(truncatedDropText);
  return parts.length > 0 ? parts.join(" ") : emptyDropText;
}
