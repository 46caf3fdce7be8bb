// The Storage path of a folder chosen in a dialog: a "/Storage…" path stays, a folder in the
// Finder drive's location becomes its Storage path, anything else has none.
import { isStoragePath } from "../app/appSettings";

export function storagePathOfChosen(path: string): string | null {
  if (isStoragePath(path)) return path.replace(/\/+$/, "") || "/Storage";
  return null;
}
