// Local photos on their way through the local caption pipeline, as the review screen sees them.
import type { PendingCaption } from "../captionClient";
import { localScanName } from "../localCaptionJobs";
import { baseName } from "../peopleRules";

export type IncomingPhase = "copying" | "uploading" | "scanning";

export interface IncomingEntry {
  path: string;
  name: string;
  size: number;
  phase: IncomingPhase;
}

const phaseTexts: Record<IncomingPhase, string> = { copying: "Copying…", uploading: "Sending…", scanning: "Scanning…" };

export const incomingPhaseText = (phase: IncomingPhase): string => phaseTexts[phase] ?? "";

const scanNameOf = (entry: IncomingEntry): string => {
  try {
    return localScanName(entry.name).toLowerCase();
  } catch {
    return "";
  }
};

/** The entries whose scan is not yet a pending or reviewed caption item. */
export function incomingStillProcessing(entries: readonly IncomingEntry[], items: readonly PendingCaption[]): IncomingEntry[] {
  const listed = new Set(items.map((item) => baseName(String(item.filePath ?? "")).toLowerCase()));
  return entries.filter((entry) => !listed.has(scanNameOf(entry)));
}

/** The entry's preview is read unless it is still being copied, or has no size yet before its scan. */
export const showsIncomingPreview = (entry: IncomingEntry): boolean => entry.phase !== "copying" && (entry.size > 0 || entry.phase === "scanning");
