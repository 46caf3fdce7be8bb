// The marks kept for photos under "tetherMarks" in settings.json, and their writing into the
// photo itself. Several windows write the key without a lock: the last write wins, and every
// window reloads on "tether-marks-changed".
import { invoke } from "../shell/ipc";
import { shellStore, type KeyValueStore } from "../shell/keyValueStore";
import { markFields, storedMark, type TetherMark } from "./marks";

export const tetherMarksKey = "tetherMarks";
export const marksChangedEvent = "tether-marks-changed";

let sharedStore: KeyValueStore | null = null;
const pageStore = (): KeyValueStore => (sharedStore ??= shellStore());

export async function loadTetherMarks(store: KeyValueStore = pageStore()): Promise<Record<string, TetherMark>> {
  const value = await store.get(tetherMarksKey);
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).map(([path, mark]) => [path, storedMark(mark)]));
}

export type MarkWriteAnswer = "exiftool" | "sidecar" | "skipped" | string;

/** Stores the mark for the path, then writes it into the photo; "skipped" when that write fails. */
export async function saveTetherMark(path: string, mark: TetherMark, store: KeyValueStore = pageStore()): Promise<MarkWriteAnswer> {
  const marks = await loadTetherMarks(store);
  marks[path] = mark;
  await store.set(tetherMarksKey, marks);
  await store.save();
  return writeMarkIntoPhoto(path, mark);
}

/** Writes rating, label, colour class and tag into a local photo; "skipped" when that fails. */
export async function writeMarkIntoPhoto(path: string, mark: TetherMark): Promise<MarkWriteAnswer> {
  try {
    return String(await invoke("apply_local_image_metadata", { path, fields: markFields(mark) }));
  } catch {
    return "skipped";
  }
}
