// Reference photos added to a face library person: how many of the chosen files go, and sending
// them one after another as they are.
import { isJpegOrPngFile, readFileAsDataUrl } from "./captionImage";
import type { LibraryFace } from "./captionLibrary";

export const REFERENCE_LIMIT = 20;
/** A full person still takes this many new photos: the service keeps the clearest faces. */
export const REPLACE_AT_MOST = 5;

export const replaceNotice = (n = REFERENCE_LIMIT): string => `At ${n} photos — clearer faces will replace the weakest`;

export function photosToAdd(chosen: File[], referenceCount: number): { files: File[]; full: boolean } {
  const photos = chosen.filter(isJpegOrPngFile);
  const free = REFERENCE_LIMIT - referenceCount;
  if (free <= 0) return { files: photos.slice(0, REPLACE_AT_MOST), full: true };
  return { files: photos.slice(0, free), full: false };
}

export interface AddedPhotos {
  added: number;
  error: unknown;
}

/** Sends each photo in turn; stops at the first failure and says how many went in before it. */
export async function sendReferencePhotos(files: File[], face: Omit<LibraryFace, "imageBase64">, add: (face: LibraryFace) => Promise<void>): Promise<AddedPhotos> {
  let added = 0;
  try {
    for (const file of files) {
      await add({ ...face, imageBase64: await readFileAsDataUrl(file) });
      added++;
    }
    return { added, error: null };
  } catch (error) {
    return { added, error };
  }
}

export const addedPhotosText = (n: number, name: string): string => (n === 1 ? `Added 1 reference photo to ${name}` : `Added ${n} reference photos to ${name}`);
