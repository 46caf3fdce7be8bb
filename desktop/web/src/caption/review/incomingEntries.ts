// Whether an incoming photo's tile shows the local file yet.
import type { IncomingEntry } from "../local/incoming";

/** Not while it is still being copied, nor while it has no size before its scan. */
export const showsIncomingPreview = (entry: IncomingEntry): boolean => entry.phase !== "copying" && (entry.size > 0 || entry.phase === "scanning");
