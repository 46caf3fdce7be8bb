// One failed transfer of a watch folder, as the watchers report it and the activity monitor
// lists it. Code, title and explanation come from the transfer failure classifier.
import { explainDownloadFailure } from "../app/downloadFailure";

export interface WatchFailure {
  id: string;
  name: string;
  path: string;
  message: string;
  code: number | null;
  title: string;
  explanation: string;
  at: number;
}

export type FailureKind = "download" | "upload";

const uploadPrefix = "upload:";

export function isUploadFailure(failure: Pick<WatchFailure, "id">): boolean {
  return failure.id.startsWith(uploadPrefix);
}

export interface FailureFacts {
  name: string;
  path: string;
  message: string;
}

/** A failure record for a file (or the folder itself, when a poll failed) at the given time. */
export function watchFailure(kind: FailureKind, facts: FailureFacts, at: number): WatchFailure {
  const key = `${facts.path || facts.name}:${at}`;
  const explained = explainDownloadFailure(facts.message);
  return {
    id: kind === "upload" ? `${uploadPrefix}${key}` : key,
    name: facts.name,
    path: facts.path,
    message: facts.message,
    code: explained.code,
    title: explained.title,
    explanation: explained.explanation,
    at,
  };
}

export const keptFailures = 100;

/** The newest failure first; an older one of the same path gives way; at most 100 kept. */
export function addFailure(list: readonly WatchFailure[], failure: WatchFailure): WatchFailure[] {
  return [failure, ...list.filter((old) => old.path !== failure.path)].slice(0, keptFailures);
}
