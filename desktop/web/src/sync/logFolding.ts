// Folds the delivery log's events (one per attempt) into rows: one per file and upload, with
// one record per destination carrying its attempts, its final status and a retry summary.
import { parseSyncError } from "./logErrors";
import type { SyncLogEntry } from "./syncLogs";

export type LogStatus = "success" | "error" | "pending" | "running" | string;

export interface DestinationRecord {
  file: string;
  destination: string;
  status: LogStatus;
  timestamp: number;
  time?: unknown;
  error_message: string | null;
  attempt_count: number;
  retry_summary: string | null;
  job_id?: string;
  in_progress?: unknown;
  uploaded_at?: string;
  started_at?: string;
  completed_at?: string;
}

export interface FileRow {
  file: string;
  timestamp: number;
  time?: unknown;
  status: LogStatus;
  destinations: DestinationRecord[];
  job_id?: string;
  uploaded_at?: string;
  started_at?: string;
  completed_at?: string;
}

export const attemptGapMs = 300_000;
export const strayErrorWindowMs = 900_000;
export const uploadGapMs = 60_000;

const textOf = (value: unknown): string => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));
const timeOf = (event: { timestamp?: unknown }): number => (typeof event.timestamp === "number" && Number.isFinite(event.timestamp) ? event.timestamp : 0);
const jobOf = (event: SyncLogEntry): string => textOf(event.job_id);
const isUnfinished = (status: string): boolean => status === "pending" || status === "running";

// A service time text: one with "T" as it is, otherwise its first blank made "T" and read as UTC.
function parseServiceTime(value: string): number {
  return Date.parse(value.includes("T") ? value : `${value.replace(" ", "T")}Z`);
}

/** The latest of the completion times; an unparsable one counts only while no parsable one was seen. */
export function latestCompletion(values: readonly (string | undefined)[]): string | undefined {
  // One value needs no parsing: it is chosen whether it parses or not.
  if (values.length === 1) return values[0] || undefined;
  let chosen: string | undefined;
  let chosenTime = Number.NaN;
  for (const value of values) {
    if (!value) continue;
    const time = parseServiceTime(value);
    if (Number.isNaN(time)) {
      if (Number.isNaN(chosenTime)) chosen = value;
    } else if (Number.isNaN(chosenTime) || time >= chosenTime) {
      chosen = value;
      chosenTime = time;
    }
  }
  return chosen;
}

const firstNonEmpty = (values: readonly unknown[]): string | undefined => values.map(textOf).find((v) => v !== "");

// The service repeats a few raw texts many times: each is parsed once per fold.
function reasonsOf(): (message: unknown) => string {
  const known = new Map<string, string>();
  return (message) => {
    const raw = textOf(message);
    let reason = known.get(raw);
    if (reason === undefined) {
      reason = parseSyncError(raw)?.label ?? (raw.trim() || "unknown error");
      known.set(raw, reason);
    }
    return reason;
  };
}
let errorReason = reasonsOf();

/** The summary a success carries after an earlier error: r is that error's reason. */
function recoveredSummary(firstErrorMessage: unknown, abandoned: boolean): string {
  const reason = errorReason(firstErrorMessage);
  return abandoned ? `Copy completed (${reason.replace(/^Abandoned: /, "")}).` : `Initial upload failed: ${reason}. Succeeded on retry.`;
}

const isAbandoned = (event: { status?: unknown; error_message?: unknown }): boolean =>
  event.status === "error" && textOf(event.error_message).startsWith("Abandoned:");

// Events grouped into attempt groups: by job id when known, else by time gaps.
function attemptGroups(events: readonly SyncLogEntry[]): SyncLogEntry[][] {
  // One stable sort by time, then each group fills in time order and a group without a job id
  // is cut where its next event comes too late: no sort per group.
  const inTime = [...events].sort((a, b) => timeOf(a) - timeOf(b));
  const open = new Map<string, SyncLogEntry[]>();
  const groups: SyncLogEntry[][] = [];
  for (const event of inTime) {
    const job = jobOf(event);
    const key = `${job}\u0000${textOf(event.file)}\u0000${textOf(event.destination)}`;
    const list = open.get(key);
    if (list && (job !== "" || timeOf(event) - timeOf(list[list.length - 1]!) <= attemptGapMs)) list.push(event);
    else {
      const fresh = [event];
      open.set(key, fresh);
      groups.push(fresh);
    }
  }
  return groups;
}

function splitAtGaps<T extends { timestamp?: unknown }>(sorted: readonly T[], gapMs: number): T[][] {
  const parts: T[][] = [];
  for (const item of sorted) {
    const last = parts.at(-1);
    if (last && timeOf(item) - timeOf(last.at(-1)!) <= gapMs) last.push(item);
    else parts.push([item]);
  }
  return parts;
}

// The first non-blank value of `key` among the events, in time order.
function firstOf(events: readonly SyncLogEntry[], key: "uploaded_at" | "started_at"): string | undefined {
  for (const event of events) {
    const value = textOf(event[key]);
    if (value !== "") return value;
  }
  return undefined;
}

// One pass over a group's events (most groups hold one).
function recordOf(sortedEvents: readonly SyncLogEntry[]): DestinationRecord {
  const latest = sortedEvents[sortedEvents.length - 1]!;
  let lastSuccess: SyncLogEntry | null = null;
  let firstError: SyncLogEntry | null = null;
  let errorCount = 0;
  const completions: string[] = [];
  for (const event of sortedEvents) {
    if (event.status === "success") lastSuccess = event;
    else if (event.status === "error") {
      firstError ??= event;
      errorCount += 1;
    }
    const completed = textOf(event.completed_at);
    if (completed !== "") completions.push(completed);
  }
  const succeeded = lastSuccess !== null;
  const base = lastSuccess ?? latest;
  const status = succeeded ? "success" : textOf(latest.status);
  let retry: string | null = null;
  // r is always the first error's; only the wording depends on an abandoned latest attempt.
  if (succeeded && firstError) retry = recoveredSummary(firstError.error_message, isAbandoned(latest));
  else if (!succeeded && errorCount > 1 && latest.status === "error") retry = `${errorCount} failed attempts — ${errorReason(latest.error_message)}`;
  const record: DestinationRecord = {
    file: textOf(base.file),
    destination: textOf(base.destination),
    status,
    timestamp: timeOf(base),
    time: base.time,
    error_message: succeeded || latest.status !== "error" ? null : textOf(latest.error_message) || textOf(firstError?.error_message) || null,
    attempt_count: sortedEvents.length,
    retry_summary: retry,
  };
  const job = jobOf(base);
  if (job) record.job_id = job;
  if (isUnfinished(status) && latest.in_progress !== undefined) record.in_progress = latest.in_progress;
  const uploaded = firstOf(sortedEvents, "uploaded_at");
  const started = firstOf(sortedEvents, "started_at");
  if (uploaded) record.uploaded_at = uploaded;
  if (started) record.started_at = started;
  if (status === "success" || status === "error") {
    const completed = latestCompletion(completions);
    if (completed) record.completed_at = completed;
  }
  return record;
}

const pairKey = (record: Pick<DestinationRecord, "file" | "destination">): string => `${record.file}\u0000${record.destination}`;

// Successes per file and destination, newest first, so each error finds its nearest newer one
// by binary search instead of a scan over every record.
function foldStrayErrors(newestFirst: readonly DestinationRecord[]): DestinationRecord[] {
  const successes = new Map<string, DestinationRecord[]>();
  for (const record of newestFirst) {
    if (record.status !== "success") continue;
    const list = successes.get(pairKey(record));
    if (list) list.push(record);
    else successes.set(pairKey(record), [record]);
  }
  const dropped = new Set<DestinationRecord>();
  for (const record of newestFirst) {
    if (record.status !== "error") continue;
    const list = successes.get(pairKey(record));
    const match = list ? newestWithin(list, record.timestamp) : null;
    if (!match) continue;
    dropped.add(record);
    const note =
      match.timestamp >= record.timestamp ? "Delivery succeeded despite a later error log." : "A duplicate sync was ignored (file already delivered).";
    match.retry_summary = match.retry_summary ? `${match.retry_summary} ${note}` : note;
  }
  return newestFirst.filter((record) => !dropped.has(record));
}

// The newest record of a newest-first list whose timestamp lies within the window of `time`.
function newestWithin(list: readonly DestinationRecord[], time: number): DestinationRecord | null {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (list[middle]!.timestamp > time + strayErrorWindowMs) low = middle + 1;
    else high = middle;
  }
  const found = list[low];
  return found && found.timestamp >= time - strayErrorWindowMs ? found : null;
}

function mergeDestination(records: readonly DestinationRecord[]): DestinationRecord {
  const sorted = [...records].sort((a, b) => a.timestamp - b.timestamp);
  const success = sorted.find((r) => r.status === "success");
  if (!success) return sorted.at(-1)!;
  const otherErrors = sorted.filter((r) => r.status === "error" && r.timestamp !== success.timestamp);
  if (otherErrors.length === 0) return success;
  return {
    ...success,
    attempt_count: sorted.reduce((sum, r) => sum + r.attempt_count, 0),
    retry_summary: success.retry_summary ?? recoveredSummary(otherErrors[0]!.error_message, isAbandoned(otherErrors[0]!)),
  };
}

function rowStatus(destinations: readonly DestinationRecord[]): LogStatus {
  if (destinations.some((d) => d.status === "running")) return "running";
  if (destinations.some((d) => d.status === "pending")) return "pending";
  return destinations.every((d) => d.status === "success") ? "success" : "error";
}

function rowOf(upload: readonly DestinationRecord[]): FileRow {
  const byDestination = new Map<string, DestinationRecord[]>();
  for (const record of upload) {
    const list = byDestination.get(record.destination);
    if (list) list.push(record);
    else byDestination.set(record.destination, [record]);
  }
  const destinations = [...byDestination.values()]
    .map(mergeDestination)
    .sort((a, b) => a.timestamp - b.timestamp || (a.destination < b.destination ? -1 : a.destination > b.destination ? 1 : 0));
  const last = destinations.at(-1)!;
  const status = rowStatus(destinations);
  const row: FileRow = { file: last.file, timestamp: last.timestamp, time: last.time, status, destinations };
  if (last.job_id) row.job_id = last.job_id;
  const uploaded = firstNonEmpty(destinations.map((d) => d.uploaded_at));
  const started = firstNonEmpty(destinations.map((d) => d.started_at));
  if (uploaded) row.uploaded_at = uploaded;
  if (started) row.started_at = started;
  if (!isUnfinished(status)) {
    const completed = latestCompletion(destinations.map((d) => d.completed_at));
    if (completed) row.completed_at = completed;
  }
  return row;
}

/** The rows of the log card, unfinished ones first, the rest newest first. */
export function foldLogEvents(entries: readonly SyncLogEntry[]): FileRow[] {
  errorReason = reasonsOf();
  const records = attemptGroups(entries)
    .map(recordOf)
    .sort((a, b) => b.timestamp - a.timestamp);
  const kept = foldStrayErrors(records);
  const byFile = new Map<string, DestinationRecord[]>();
  for (const record of kept) {
    const list = byFile.get(record.file);
    if (list) list.push(record);
    else byFile.set(record.file, [record]);
  }
  const rows: FileRow[] = [];
  for (const list of byFile.values()) {
    const sorted = list.length > 1 ? list.sort((a, b) => a.timestamp - b.timestamp) : list;
    for (const upload of splitAtGaps(sorted, uploadGapMs)) rows.push(rowOf(upload));
  }
  const unfinished = rows.filter((r) => isUnfinished(r.status)).sort((a, b) => b.timestamp - a.timestamp);
  const done = rows.filter((r) => !isUnfinished(r.status)).sort((a, b) => b.timestamp - a.timestamp);
  return [...unfinished, ...done];
}
