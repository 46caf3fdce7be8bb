// Changing the marks of photos, as the viewer sheet and the tether preview window do: the new
// marks show at once as pending changes, each is written, and a failed write puts back what
// the photo showed before.
import type { Session } from "../app/session";
import { emit } from "../shell/ipc";
import { emptyMark, marksEqual, type TetherMark } from "../tether/marks";
import { marksChangedEvent, saveTetherMark } from "../tether/marksStore";
import { writeStorageMark } from "./photoMetadata";
import { isStoragePath } from "./storagePaths";

/** Writes the mark into a storage photo (with a session), then keeps it as the path's tether mark. */
export async function writePhotoMark(session: Session | null, path: string, mark: TetherMark): Promise<void> {
  try {
    if (session && isStoragePath(path)) await writeStorageMark(session, path, mark);
    await saveTetherMark(path, mark);
  } finally {
    void emit(marksChangedEvent).catch(() => undefined);
  }
}

export interface PendingMarks {
  get(path: string): TetherMark | undefined;
  set(path: string, mark: TetherMark): void;
  drop(path: string): void;
}

export interface MarkChange {
  session: Session | null;
  paths: readonly string[];
  // The mark each photo shows now (precedence already applied).
  shown: Readonly<Record<string, TetherMark>>;
  change: (mark: TetherMark) => TetherMark | null;
  pending: PendingMarks;
  write?: typeof writePhotoMark;
}

export async function changeMarks({ session, paths, shown, change, pending, write = writePhotoMark }: MarkChange): Promise<void> {
  const planned = paths.flatMap((path) => {
    const before = shown[path] ?? emptyMark();
    const after = change(before);
    return after && !marksEqual(before, after) ? [{ path, after, previous: pending.get(path) }] : [];
  });
  for (const { path, after } of planned) pending.set(path, after);
  for (const { path, after, previous } of planned) {
    try {
      await write(session, path, after);
    } catch {
      const now = pending.get(path);
      if (!now || !marksEqual(now, after)) continue;
      if (previous) pending.set(path, previous);
      else pending.drop(path);
    }
  }
}
