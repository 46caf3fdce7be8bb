// What the tether screens use of the viewer, under the names they know it by.
import type { TetherMark } from "../tether/marks";
import { findMaterializedFiles } from "./viewerFolders";
import { MetadataEditorPanel } from "./MetadataEditorPanel";
import { createPhotoReader } from "./photoReader";
import { localCopyOfStorageFile, type CopySession } from "./viewerCopies";

export { storageThumbnailUrl } from "./previewUrls";
export { isStoragePath } from "./storagePaths";
export { writeStorageMark } from "./photoMetadata";
export { MarkEditor } from "../tether/MarkEditor";

/** Fetches a storage file into the viewer cache for an action that needs a local file. */
export const fetchStorageFile = (session: CopySession, path: string): Promise<string> => localCopyOfStorageFile(session, path);

/** The local copies the Finder drive holds of storage photos; each answer is kept for the page. */
export const findLocalCopies = findMaterializedFiles;

/** The IPTC field editor of the current and the selected photos. */
export const MetadataGrid = MetadataEditorPanel;

/** The marks written in the photos themselves, once every read for them has ended. */
export function readShownMarks(paths: readonly string[], session: CopySession | null): Promise<Record<string, TetherMark>> {
  if (paths.length === 0) return Promise.resolve({});
  return new Promise((resolve) => {
    const reader = createPhotoReader(() => {}, (reading) => {
      reader.stop();
      resolve(reading.marks);
    });
    reader.update({ paths, session, focus: null });
  });
}
