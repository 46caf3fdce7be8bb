// The "Sync Logs" card: the folded delivery log with filters, paging, retries and clearing,
// refreshed while the workspace shows it. Only the answer to the latest load is applied.
import { failureText } from "../app/failureText";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { foldLogEvents, type FileRow } from "./logFolding";
import { footerText, pageSizeOf, subtitleText } from "./logFormat";
import { LogFilters } from "./SyncLogFilters";
import { LogRow, rowKey, type RetryState } from "./SyncLogTable";
import { clearSyncLogs, retryAllFailedSyncs, retrySyncJob } from "./syncControl";
import { defaultLogFilters, filterAndSortLogs, isFilteredQuery, loadSyncLogs, sortLogRows, type SyncLogFilters, type SyncLogsReply } from "./syncLogs";

export const busyRefreshMs = 1_500;
export const idleRefreshMs = 4_000;
export const durationTickMs = 30_000;

export interface SyncLogsCardProps {
  session: Session;
  active: boolean;
  /** The page's own confirmation box (the shell's dialog is not asked here). */
  confirm?: (question: string) => boolean;
}

const pageConfirm = (question: string): boolean => typeof window !== "undefined" && window.confirm(question);

export function shownRows(reply: SyncLogsReply, filters: SyncLogFilters): FileRow[] {
  const rows = foldLogEvents(reply.entries);
  if (!isFilteredQuery(filters)) return rows;
  return reply.browse === true ? sortLogRows(rows, filters.sort) : filterAndSortLogs(rows, filters);
}

const inProgress = (reply: SyncLogsReply | null, rows: readonly FileRow[]): boolean =>
  (typeof reply?.pending_count === "number" && reply.pending_count > 0) || rows.some((r) => r.status === "pending" || r.status === "running");

export function SyncLogsCard({ session, active, confirm = pageConfirm }: SyncLogsCardProps) {
  const [reply, setReply] = useState<SyncLogsReply | null>(null);
  const [filters, setFilters] = useState<SyncLogFilters>({ ...defaultLogFilters });
  const [expanded, setExpanded] = useState(false);
  const [busy, setBusy] = useState<"clear" | "retryAll" | null>(null);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const [now, setNow] = useState(Date.now());
  const [retries, setRetries] = useState<Record<string, RetryState>>({});
  // A new key empties the search field as typed.
  const [searchReset, setSearchReset] = useState(0);
  const resetFilters = () => {
    setFilters({ ...defaultLogFilters });
    setSearchReset((n) => n + 1);
  };
  const sequence = useRef(0);
  const filtersRef = useRef(filters);
  filtersRef.current = filters;

  async function load() {
    const ticket = ++sequence.current;
    try {
      const loaded = await loadSyncLogs(session, filtersRef.current);
      if (ticket !== sequence.current) return;
      setReply(loaded);
      setError("");
    } catch (failure) {
      if (ticket === sequence.current) setError(failureText(failure, "Failed to load sync logs"));
    }
  }

  const rows = useMemo(() => (reply ? shownRows(reply, filters) : []), [reply, filters]);
  const busyLog = inProgress(reply, rows);

  useEffect(() => {
    if (active) void load();
  }, [active, filters, session.accessToken]);

  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => void load(), busyLog ? busyRefreshMs : idleRefreshMs);
    return () => clearInterval(timer);
  }, [active, busyLog, filters, session.accessToken]);

  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), durationTickMs);
    return () => clearInterval(timer);
  }, [active]);

  useEffect(() => {
    if (!expanded) return;
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setExpanded(false);
    document.addEventListener("keydown", escape);
    return () => document.removeEventListener("keydown", escape);
  }, [expanded]);

  // Every filter but the offset starts the pages over.
  const changeFilters = (patch: Partial<SyncLogFilters>) =>
    setFilters((current) => ({ ...current, ...patch, offset: "offset" in patch ? Math.max(0, patch.offset ?? 0) : 0 }));

  async function retry(row: FileRow, ids: string[]) {
    const key = rowKey(row);
    setRetries((r) => ({ ...r, [key]: { running: true } }));
    try {
      for (const id of ids) await retrySyncJob(session, id);
      setRetries((r) => ({ ...r, [key]: { running: false, message: ids.length === 1 ? "Failed copy queued again." : "Failed copies queued again." } }));
      void load();
    } catch (failure) {
      setRetries((r) => ({ ...r, [key]: { running: false, error: failureText(failure, "Could not retry this sync") } }));
    }
  }

  async function retryAll() {
    if (!confirm("Queue every failed copy again? Copies that already succeeded are left alone.")) return;
    setBusy("retryAll");
    setError("");
    try {
      setInfo(await retryAllFailedSyncs(session));
      void load();
    } catch (failure) {
      setError(failureText(failure, "Could not retry failed copies"));
    } finally {
      setBusy(null);
    }
  }

  async function clear() {
    setBusy("clear");
    setError("");
    try {
      await clearSyncLogs(session);
      resetFilters();
      void load();
    } catch (failure) {
      setError(failureText(failure, "Could not clear logs"));
    } finally {
      setBusy(null);
    }
  }

  const filtered = isFilteredQuery(filters);
  const serviceFiltered = reply?.browse === true;
  const pageSize = pageSizeOf(reply);
  const offset = Math.max(0, Number(reply?.offset) || 0);
  const showFooter = reply !== null && (rows.length > 0 || filtered || reply.client_filtered === true);
  const paged = serviceFiltered && (offset > 0 || reply?.has_more === true);
  return (
    <>
      {expanded ? <button type="button" class="sync-backdrop" aria-label="Close expanded sync logs" onClick={() => setExpanded(false)} /> : null}
      <section class={`sync-card sync-logs${expanded ? " expanded" : ""}`} aria-labelledby="sync-logs-title">
        <div class="sync-card-head">
          <h3 id="sync-logs-title">
            <button type="button" class="link-button" onClick={() => setExpanded(!expanded)}>
              Sync Logs
            </button>
          </h3>
          <button type="button" class="secondary" aria-label={expanded ? "Shrink sync logs" : "Expand sync logs"} onClick={() => setExpanded(!expanded)}>
            {expanded ? "Shrink" : "Expand"}
          </button>
          <button type="button" class="secondary" disabled={busy !== null} onClick={() => void retryAll()}>
            {busy === "retryAll" ? "Queuing…" : "Retry all failed"}
          </button>
          <button type="button" class="secondary" disabled={busy !== null} onClick={() => void clear()}>
            {busy === "clear" ? "Clearing…" : "Clear Logs"}
          </button>
        </div>
        <p class="notice">{subtitleText(reply, filtered)}</p>
        <LogFilters filters={filters} filtered={filtered} resetKey={searchReset} onChange={changeFilters} onReset={resetFilters} />
        {info ? <p class="sync-info" role="status">{info}</p> : null}
        {error ? <p class="form-error" role="alert">{error}</p> : null}
        {reply && rows.length === 0 ? (
          <p class="notice">{filtered ? "No logs match these filters." : "No sync activity yet. Files will appear here when they are synced."}</p>
        ) : rows.length ? (
          <div class="sync-table-wrap">
            <table class="sync-table">
              <thead>
                <tr>
                  <th scope="col">Uploaded</th>
                  {expanded ? <th scope="col">Started</th> : null}
                  {expanded ? <th scope="col">Completed</th> : null}
                  <th scope="col" title="How long a sync has been active, or how long it took to finish">Duration</th>
                  <th scope="col">File</th>
                  <th scope="col">Destination</th>
                  <th scope="col">Status</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <LogRow key={rowKey(row)} row={row} now={now} expanded={expanded} retry={retries[rowKey(row)]} onRetry={(r, ids) => void retry(r, ids)} />
                ))}
              </tbody>
            </table>
          </div>
        ) : null}
        {showFooter && reply ? (
          <div class="sync-footer">
            <span>{footerText(reply, rows.length)}</span>
            {reply.client_filtered ? <span class="notice">Filters apply to the latest loaded logs until the sync service is updated.</span> : null}
            {paged ? (
              <>
                <button type="button" class="secondary" disabled={offset === 0} onClick={() => changeFilters({ offset: offset - pageSize })}>
                  Previous
                </button>
                <button type="button" class="secondary" disabled={reply.has_more !== true} onClick={() => changeFilters({ offset: offset + pageSize })}>
                  Next
                </button>
              </>
            ) : null}
          </div>
        ) : null}
      </section>
    </>
  );
}
