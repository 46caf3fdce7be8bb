// The sync service's delivery log: the query a filter set asks for, the fallback for a service
// that does not filter, and the same filters applied on the client.
import { apiFetch, apiHeaders } from "../app/api";
import { serviceUrl } from "../storage/serviceCalls";
import { plainRead, type SyncSession } from "./syncRequest";

export interface SyncLogFilters {
  browseAll: boolean;
  status: string;
  sort: string;
  from: string;
  to: string;
  search: string;
  offset: number;
}

export const defaultLogFilters: Readonly<SyncLogFilters> = Object.freeze({
  browseAll: false,
  status: "all",
  sort: "newest",
  from: "",
  to: "",
  search: "",
  offset: 0,
});

export interface SyncLogEntry {
  file?: string;
  destination?: string;
  status?: string;
  timestamp?: number;
  [key: string]: unknown;
}

export interface SyncLogsReply {
  entries: SyncLogEntry[];
  browse?: boolean;
  client_filtered?: boolean;
  [key: string]: unknown;
}

const filteredPageSize = 100;
const unfilteredLimit = 500;

const searchText = (search: string): string => {
  const trimmed = search.trim();
  return trimmed.length >= 2 ? trimmed : "";
};

export function isFilteredQuery(filters: SyncLogFilters): boolean {
  return filters.browseAll || filters.status !== "all" || filters.sort !== "newest" || Boolean(filters.from || filters.to) || searchText(filters.search) !== "";
}

// Local midnight of a "YYYY-MM-DD" day, or null for any other text.
function dayStart(day: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const start = new Date(year, month, date);
  return start.getFullYear() === year && start.getMonth() === month && start.getDate() === date ? start.getTime() : null;
}

// 23:59:59.999 local time of the day: the next day's midnight less one, so a day of 23 or 25
// hours ends where it should.
function dayEnd(day: string): number | null {
  const start = dayStart(day);
  if (start === null) return null;
  const next = new Date(start);
  next.setDate(next.getDate() + 1);
  return next.getTime() - 1;
}

/** The time range of the from and to days in milliseconds; swapped days are put in order. */
export function logDateRange(from: string, to: string): { from: number | null; to: number | null } {
  let range = { from: dayStart(from), to: dayEnd(to) };
  if (range.from !== null && range.to !== null && range.from > range.to) range = { from: dayStart(to), to: dayEnd(from) };
  return range;
}

export function syncLogsUrl(filters: SyncLogFilters = defaultLogFilters): string {
  const base = serviceUrl("/api/sync/logs");
  if (!isFilteredQuery(filters)) return `${base}?limit=${unfilteredLimit}`;
  const query = new URLSearchParams({
    browse: "1",
    limit: String(filteredPageSize),
    offset: String(Math.max(0, Math.trunc(filters.offset) || 0)),
    status: filters.status,
    sort: filters.sort,
  });
  const search = searchText(filters.search);
  if (search) query.set("search", search);
  const range = logDateRange(filters.from, filters.to);
  if (range.from !== null) query.set("from", String(range.from));
  if (range.to !== null) query.set("to", String(range.to));
  return `${base}?${query.toString().replace(/\+/g, "%20")}`;
}

async function fetchLogs(session: SyncSession, url: string): Promise<SyncLogsReply> {
  const reply = await plainRead(await apiFetch(url, { headers: apiHeaders(session) }), (s) => `Failed to load sync logs (${s})`);
  return { ...reply, entries: Array.isArray(reply.entries) ? (reply.entries as SyncLogEntry[]) : [] };
}

/**
 * Loads the log page the filters ask for. A service that answers a filtered query without
 * `browse` did not filter: the whole recent log is fetched instead and marked for filtering
 * on the client.
 */
export async function loadSyncLogs(session: SyncSession, filters: SyncLogFilters = defaultLogFilters): Promise<SyncLogsReply> {
  const reply = await fetchLogs(session, syncLogsUrl(filters));
  if (!isFilteredQuery(filters) || reply.browse !== undefined) return reply;
  try {
    return { ...(await fetchLogs(session, syncLogsUrl(defaultLogFilters))), browse: false, client_filtered: true };
  } catch {
    return { ...reply, client_filtered: true };
  }
}

export interface LogRow {
  status?: string;
  file?: string;
  timestamp?: number;
  destinations?: { destination?: string }[];
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
const nameOf = (row: LogRow): string => row.file ?? "";
const timeOf = (row: LogRow): number => row.timestamp ?? 0;

export function sortLogRows<T extends LogRow>(rows: readonly T[], sort: string): T[] {
  if (sort === "newest") return [...rows];
  if (sort === "oldest") return [...rows].sort((a, b) => timeOf(a) - timeOf(b) || nameOf(a).localeCompare(nameOf(b)));
  const direction = sort === "name_desc" ? -1 : 1;
  return [...rows].sort((a, b) => direction * collator.compare(nameOf(a), nameOf(b)) || timeOf(b) - timeOf(a));
}

function statusMatches(row: LogRow, status: string): boolean {
  if (status === "all") return true;
  if (status === "pending") return row.status === "pending" || row.status === "running";
  return row.status === status;
}

function searchMatches(row: LogRow, search: string): boolean {
  const needle = searchText(search).toLowerCase();
  if (!needle) return true;
  if (nameOf(row).toLowerCase().includes(needle)) return true;
  return (row.destinations ?? []).some((d) => (d.destination ?? "").toLowerCase().includes(needle));
}

export function filterAndSortLogs<T extends LogRow>(rows: readonly T[], filters: SyncLogFilters): T[] {
  const range = logDateRange(filters.from, filters.to);
  const kept = rows.filter(
    (row) =>
      statusMatches(row, filters.status) &&
      searchMatches(row, filters.search) &&
      !(range.from !== null && timeOf(row) < range.from) &&
      !(range.to !== null && timeOf(row) > range.to),
  );
  return sortLogRows(kept, filters.sort);
}
