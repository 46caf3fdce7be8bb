// The rows of the log card: times, duration, file, destinations with their badges and error
// lines, and the retry button of a failed row. Service texts are shown as text only.
import { useEffect, useRef, useState } from "preact/hooks";
import type { DestinationRecord, FileRow } from "./logFolding";
import { syncErrorLine } from "./logErrors";
import { formatDuration, formatLogTime, retryJobIds, rowDurationMs } from "./logFormat";

const unfinished = (status: string): boolean => status === "pending" || status === "running";

function Badge({ status }: { status: string }) {
  if (status === "success") return <span class="sync-badge success">Success</span>;
  if (status === "running")
    return (
      <span class="sync-badge running">
        <span class="spinner" aria-hidden="true" /> Syncing
      </span>
    );
  if (status === "pending") return <span class="sync-badge pending">Pending</span>;
  return <span class="sync-badge error">Error</span>;
}

function DestinationNote({ record, short }: { record: DestinationRecord; short: boolean }) {
  if (record.status === "success") return record.retry_summary ? <span class="notice">{record.retry_summary}</span> : null;
  if (record.status === "running") return <span class="notice">{short ? "Copy in progress." : "Copy in progress to this destination."}</span>;
  if (record.status === "pending") return <span class="notice">{short ? "Waiting to start." : "Waiting to start sync to this destination."}</span>;
  return <span class="form-error">{syncErrorLine(record.error_message)}</span>;
}

function DestinationList({ row }: { row: FileRow }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  return (
    <div class="sync-dest-list" ref={ref}>
      <button type="button" class="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {row.destinations.length} destinations
      </button>
      {open ? (
        <ul aria-label="Destination sync status">
          {row.destinations.map((d) => (
            <li key={d.destination}>
              <span>{d.destination}</span> <Badge status={d.status} /> <DestinationNote record={d} short />
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

export interface RetryState {
  running: boolean;
  message?: string;
  error?: string;
}

interface RowProps {
  row: FileRow;
  now: number;
  expanded: boolean;
  retry: RetryState | undefined;
  onRetry(row: FileRow, ids: string[]): void;
}

function StatusCell({ row, retry, onRetry }: Pick<RowProps, "row" | "retry" | "onRetry">) {
  const single = row.destinations.length === 1 ? row.destinations[0]! : null;
  const ids = retryJobIds(row);
  return (
    <td>
      <Badge status={row.status} />
      {single ? (
        <DestinationNote record={single} short={false} />
      ) : unfinished(row.status) ? (
        <span class="notice">Sync in progress across {row.destinations.length} destinations.</span>
      ) : (
        row.destinations.filter((d) => d.status === "error").map((d) => (
          <span class="form-error" key={d.destination}>
            {syncErrorLine(d.error_message)}
          </span>
        ))
      )}
      {ids.length ? (
        <button type="button" class="secondary sync-retry" disabled={retry?.running} onClick={() => onRetry(row, ids)}>
          {retry?.running ? <span class="spinner" aria-hidden="true" /> : null} Retry Sync
        </button>
      ) : null}
      {retry?.message ? <span class="sync-info" role="status">{retry.message}</span> : null}
      {retry?.error ? <span class="form-error" role="alert">{retry.error}</span> : null}
    </td>
  );
}

export function LogRow({ row, now, expanded, retry, onRetry }: RowProps) {
  const running = unfinished(row.status);
  return (
    <tr>
      <td>{formatLogTime(row.uploaded_at ?? row.timestamp)}</td>
      {expanded ? <td>{formatLogTime(row.started_at)}</td> : null}
      {expanded ? <td>{formatLogTime(row.completed_at)}</td> : null}
      <td title={running ? "How long this sync has been active" : "How long this sync took"}>{formatDuration(rowDurationMs(row, now))}</td>
      <td class="sync-file">{row.file}</td>
      <td>{row.destinations.length === 1 ? row.destinations[0]!.destination : <DestinationList row={row} />}</td>
      <StatusCell row={row} retry={retry} onRetry={onRetry} />
    </tr>
  );
}

export const rowKey = (row: FileRow): string => `${row.file}\u0000${row.job_id ?? row.timestamp}`;
