// The photos of the watched folder that are on their way: still being copied, being sent, or
// sent and waiting for review.
import { fileNameOfPath } from "../../storage/localNames";
import type { LocalCaptionJob } from "../localCaptionJobs";
import { localScanName } from "../localCaptionJobs";

export type IncomingPhase = "copying" | "uploading" | "scanning";

export interface IncomingEntry {
  path: string;
  name: string;
  size: number;
  phase: IncomingPhase;
  /** The scan name a sent photo's caption arrives under. */
  remoteName?: string;
}

export interface PendingPhoto {
  size: number;
  stableCount: number;
  /** When a listing last counted this size (milliseconds). */
  countedAt: number;
}

export function incomingEntries(
  pending: ReadonlyMap<string, PendingPhoto>,
  scanning: ReadonlySet<string>,
  waiting: readonly LocalCaptionJob[],
  listed: ReadonlySet<string>,
  seen: ReadonlyMap<string, number>,
): IncomingEntry[] {
  const entries: IncomingEntry[] = [...pending].map(([path, photo]) => ({
    path,
    name: fileNameOfPath(path),
    size: photo.size,
    phase: scanning.has(path) ? "uploading" : "copying",
  }));
  for (const job of waiting) {
    if (pending.has(job.localPath) || !listed.has(job.localPath)) continue;
    const size = seen.get(job.localPath) ?? 0;
    entries.push({ path: job.localPath, name: job.localName || fileNameOfPath(job.localPath), size: size > 0 ? size : 0, phase: "scanning", remoteName: job.remoteName });
  }
  return entries;
}

const phaseTexts: Record<IncomingPhase, string> = { copying: "Copying…", uploading: "Sending…", scanning: "Scanning…" };

export const incomingPhaseText = (phase: IncomingPhase): string => phaseTexts[phase];

/** The entries whose scan is in neither the pending nor the reviewed captions yet. */
export function incomingStillProcessing(entries: readonly IncomingEntry[], items: readonly { filePath?: string; fileName?: string }[]): IncomingEntry[] {
  const known = new Set(items.map((item) => fileNameOfPath(String(item.filePath ?? item.fileName ?? "")).toLowerCase()));
  return entries.filter((entry) => {
    try {
      return !known.has((entry.remoteName ?? localScanName(entry.name)).toLowerCase());
    } catch {
      return true;
    }
  });
}
