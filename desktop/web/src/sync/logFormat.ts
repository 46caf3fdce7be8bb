// What the log table shows of a row: durations, times in the user's locale, the job ids a
// retry sends and the footer's counts.
import type { FileRow } from "./logFolding";
import type { SyncLogsReply } from "./syncLogs";

const isUnfinished = (status: string): boolean => status === "pending" || status === "running";

function parseTime(value: string | undefined): number | null {
  if (!value) return null;
  const time = Date.parse(value.includes("T") ? value : `${value.replace(" ", "T")}Z`);
  return Number.isNaN(time) ? null : time;
}

function earliest(values: readonly (string | undefined)[]): number | null {
  const times = values.map(parseTime).filter((t): t is number => t !== null);
  return times.length ? Math.min(...times) : null;
}

function latest(values: readonly (string | undefined)[]): number | null {
  const times = values.map(parseTime).filter((t): t is number => t !== null);
  return times.length ? Math.max(...times) : null;
}

/** How long a row has run or took, in milliseconds, or null when it cannot be told. */
export function rowDurationMs(row: FileRow, now: number): number | null {
  const started = earliest([...row.destinations.map((d) => d.started_at), row.started_at]);
  const start = started ?? earliest([...row.destinations.map((d) => d.uploaded_at), row.uploaded_at]);
  if (start === null) return null;
  const end = isUnfinished(row.status) ? now : latest([...row.destinations.map((d) => d.completed_at), row.completed_at]);
  if (end === null) return null;
  return Math.max(0, end - start);
}

export function formatDuration(ms: number | null): string {
  if (ms === null) return "—";
  const seconds = Math.round(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) {
    const rest = seconds % 60;
    return rest ? `${Math.floor(seconds / 60)}m ${rest}s` : `${Math.floor(seconds / 60)}m`;
  }
  const minutes = Math.floor((seconds % 3600) / 60);
  return minutes ? `${Math.floor(seconds / 3600)}h ${minutes}m` : `${Math.floor(seconds / 3600)}h`;
}

const timeFormat = (locale?: string) =>
  new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hour12: false,
    timeZoneName: "short",
  });

/** A time cell: milliseconds or a date text, shown in the user's locale. */
export function formatLogTime(value: unknown, locale?: string): string {
  if (value === undefined || value === null || value === "") return "—";
  if (value === "N/A") return "N/A";
  let date: Date;
  if (typeof value === "number" || (typeof value === "string" && /^\d+$/.test(value))) date = new Date(Number(value));
  else if (typeof value === "string") date = new Date(value.includes("T") || !/^\d{4}-\d{2}-\d{2} /.test(value) ? value : `${value.replace(" ", "T")}Z`);
  else return String(value);
  return Number.isNaN(date.getTime()) ? String(value) : timeFormat(locale).format(date);
}

/** The job ids "Retry Sync" sends for a failed row; empty when there is nothing to retry. */
export function retryJobIds(row: FileRow): string[] {
  if (row.status !== "error") return [];
  const ids = row.destinations.filter((d) => d.status === "error" && d.job_id).map((d) => d.job_id!);
  if (ids.length) return [...new Set(ids)];
  return row.job_id ? [row.job_id] : [];
}

const numberOf = (value: unknown, fallback: number): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

export const pageSizeOf = (reply: SyncLogsReply | null): number => {
  const size = numberOf(reply?.display_limit, 100);
  return size > 0 ? size : 100;
};

/** The footer's count: the page span for a service-filtered reply, else rows and events. */
export function footerText(reply: SyncLogsReply, rows: number, locale?: string): string {
  if (reply.browse === true) {
    const total = numberOf(reply.total_jobs, rows);
    const offset = Math.max(0, numberOf(reply.offset, 0));
    const first = total === 0 ? 0 : offset + 1;
    const last = Math.min(offset + pageSizeOf(reply), total);
    return `Showing ${first}–${last} of ${total.toLocaleString(locale)} logs`;
  }
  const events = reply.entries.length;
  let text = `Showing ${rows} file${rows === 1 ? "" : "s"}`;
  if (events > rows) text += ` (from ${events} log events)`;
  if (reply.has_more === true) text += " · older logs exist";
  return text;
}

export function subtitleText(reply: SyncLogsReply | null, filtered: boolean): string {
  let text = filtered ? "All saved sync logs" : "Recent file synchronization activity";
  if (reply && typeof reply.pending_count === "number" && reply.pending_count > 0) text += ` · ${reply.pending_count} in progress`;
  if (reply && !filtered && typeof reply.total_files_processed === "number") text += ` · ${reply.total_files_processed} files processed`;
  return text;
}
