// Writing an approved caption into a photo on this Mac, then renaming and moving it as the
// user's settings ask. JPEG, PNG and HEIF are written here; HEIF layouts the embedder cannot
// rewrite go to ExifTool in the back end.
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { encodeAsJpegFile } from "../caption/captionImage";
import { resolveFieldReferences } from "../caption/templateLanguage";
import { invoke } from "../shell/ipc";
import { renameCaptionedFile } from "../storage/localRename";
import { stageMarkFields } from "../storage/stageMarks";
import { findHeifXmp } from "./heifXmpLookup";
import { readLocalBytes, writeLocalBytes, bytesFromBase64 } from "./localFileBytes";
import { cleanMetadataFields, embedHeifXmp, hasJpegStart, writeJpegMetadata, writePngXmp, xmpFromFields } from "./metadata";
import { mergeXmpPackets } from "./metadata/xmpMerge";
import { normalisePath, parentFolderPath, pathBaseName, pathExtension } from "./storagePaths";

export type LocalCaptionWrite = "skipped" | "jpeg" | "png" | "heif" | "exiftool";

const pngSignature = [137, 80, 78, 71, 13, 10, 26, 10];
const unsupported = "Local caption metadata can only be written into JPEG, PNG, or HEIF files.";
const heifUnreadable =
  "Could not read this HEIF file for captioning. macOS uses the built-in converter. On Windows or Linux, install ImageMagick or heif-convert.";

export const isHeifPath = (path: string): boolean => ["heic", "heif", "hif"].includes(pathExtension(path));

/** Whether the path is the folder or lies in it (paths normalised; empty never). */
export function isInsideFolder(path: string, folder: string): boolean {
  if (path.trim() === "" || folder.trim() === "") return false;
  const inner = normalisePath(path);
  const outer = normalisePath(folder);
  return inner === outer || inner.startsWith(outer === "/" ? "/" : `${outer}/`);
}

const isPng = (bytes: Uint8Array) => bytes.length >= 8 && pngSignature.every((b, i) => bytes[i] === b);

function captionStageFields(now: Date): Record<string, string> {
  return stageMarkFields({ stages: ["caption"], by: "Ferry Lane Desktop", at: now.toISOString() });
}

// ExifTool replaces a HEIF's whole XMP: keep what the photo holds (ratings, labels) by merging first.
async function heifThroughExiftool(path: string, bytes: Uint8Array, packet: string, embedError: unknown): Promise<LocalCaptionWrite> {
  const earlier = findHeifXmp(bytes);
  const xmp = earlier ? mergeXmpPackets(earlier, packet) : packet;
  try {
    await invoke("embed_heif_xmp", { path, xmp });
    return "exiftool";
  } catch (error) {
    const a = failureText(embedError, "HEIF layout was not recognised");
    const b = failureText(error, "exiftool is not available");
    throw new Error(`Could not write the caption into this HEIF file. ${a} ${b}`);
  }
}

export async function writeLocalCaption(path: string, captionFields: Record<string, unknown>, now: () => Date = () => new Date()): Promise<LocalCaptionWrite> {
  const fields = cleanMetadataFields(resolveFieldReferences(captionFields));
  if (Object.keys(fields).length === 0) return "skipped";
  const bytes = await readLocalBytes(path);
  const packet = xmpFromFields({ ...fields, ...captionStageFields(now()) });
  let written: Uint8Array;
  let kind: LocalCaptionWrite;
  if (hasJpegStart(bytes)) {
    written = writeJpegMetadata(bytes, packet, fields);
    kind = "jpeg";
  } else if (isPng(bytes)) {
    written = writePngXmp(bytes, packet);
    kind = "png";
  } else if (isHeifPath(path)) {
    try {
      written = embedHeifXmp(bytes, packet);
      kind = "heif";
    } catch (error) {
      return heifThroughExiftool(path, bytes, packet, error);
    }
  } else {
    throw new Error(unsupported);
  }
  await writeLocalBytes(path, written);
  return kind;
}

export type LocalCaptionSettings = Pick<AppSettings, "renameAfterCaption" | "localCaptionFolder" | "localCaptionDestination" | "localCaptionDestinationFolder">;

/** Writes the caption, renames and moves the photo as set; answers its final path. */
export async function applyLocalCaption(session: Session | null, path: string, captionFields: Record<string, unknown>, settings: LocalCaptionSettings): Promise<string> {
  await writeLocalCaption(path, captionFields);
  let current = path;
  if (session && settings.renameAfterCaption) current = await renameCaptionedFile(session, current, captionFields);
  const destination = String(settings.localCaptionDestinationFolder ?? "").trim();
  if (settings.localCaptionDestination !== "folder" || destination === "") return current;
  const watched = String(settings.localCaptionFolder ?? "");
  const sameAsWatched = watched.trim() !== "" && normalisePath(destination) === normalisePath(watched);
  if (sameAsWatched || normalisePath(parentFolderPath(current)) === normalisePath(destination)) return current;
  return invoke<string>("move_local_file", { sourcePath: current, destFolder: destination });
}

/** A JPEG of a HEIF photo for the caption service: the back end's rendering, else the web view's. */
export async function heifAsJpegFile(file: File, path: string): Promise<File> {
  try {
    const bytes = bytesFromBase64(await invoke<string>("render_heif_jpeg", { path }));
    if (bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8) {
      const dot = file.name.lastIndexOf(".");
      const stem = dot >= 0 ? file.name.slice(0, dot) : file.name;
      return new File([bytes], `${stem || "caption"}.jpg`, { type: "image/jpeg", lastModified: file.lastModified });
    }
  } catch (error) {
    console.warn("[local-caption] native HEIF decode failed", failureText(error, ""));
  }
  try {
    return await encodeAsJpegFile(new File([file], file.name || pathBaseName(path), { type: "image/heic", lastModified: file.lastModified }));
  } catch {
    throw new Error(heifUnreadable);
  }
}
