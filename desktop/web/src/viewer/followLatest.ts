// Following a tethered shoot: each run of the sheet decides the selection, and whether an open
// preview window must be sent the sheet again.
import type { ViewerPhoto } from "./storagePaths";
import { focusOf, type Selection } from "./sheetSelection";

export interface FollowMemory {
  shotCount: number;
  sheetKey: string;
  follow: boolean;
  restored: boolean;
}

export const initialFollow = (follow: boolean): FollowMemory => ({ shotCount: 0, sheetKey: "", follow, restored: false });

export interface FollowInput {
  shots: readonly ViewerPhoto[];
  sheet: readonly string[];
  selection: Selection;
  follow: boolean;
  // The remembered selection of a tab that has just become active, or null.
  restore: readonly string[] | null;
}

export interface FollowOutcome {
  selection: Selection;
  // Whether an open preview window should be shown the sheet at the selection.
  resend: boolean;
  memory: FollowMemory;
}

/** The newest shot: the greatest `at`, the later one in the list on a tie. */
export function newestShot(shots: readonly ViewerPhoto[]): ViewerPhoto | null {
  let newest: ViewerPhoto | null = null;
  for (const shot of shots) if (!newest || shot.at >= newest.at) newest = shot;
  return newest;
}

const anchored = (ids: string[], sheet: readonly string[]): Selection => ({ ids, anchor: ids.length > 0 ? sheet.indexOf(ids.at(-1)!) : null });

export function followStep(memory: FollowMemory, input: FollowInput): FollowOutcome {
  const { shots, sheet, follow } = input;
  const sheetKey = sheet.join("\n");
  const next = (selection: Selection, resend: boolean, restored = false): FollowOutcome => ({
    selection,
    resend,
    memory: { shotCount: shots.length, sheetKey, follow, restored },
  });
  if (input.restore !== null) {
    const kept = sheet.length === 0 ? [...input.restore] : input.restore.filter((id) => sheet.includes(id));
    return next(anchored(kept, sheet), true, true);
  }
  const newest = newestShot(shots);
  if (sheet.length === 0 || !newest) return next(memory.restored ? input.selection : { ids: [], anchor: null }, true);
  const countChanged = shots.length !== memory.shotCount;
  if (!memory.restored && follow && (countChanged || !memory.follow) && sheet.includes(newest.id))
    return next({ ids: [newest.id], anchor: sheet.indexOf(newest.id) }, true);
  const ids = input.selection.ids.filter((id) => sheet.includes(id));
  const focus = focusOf({ ids, anchor: null });
  const selection = { ids, anchor: focus === null ? null : sheet.indexOf(focus) };
  return next(selection, countChanged || sheetKey !== memory.sheetKey);
}
