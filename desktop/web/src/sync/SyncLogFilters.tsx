// The log card's filter controls; the search applies 300 ms after the last keystroke.
import { useEffect, useRef, useState } from "preact/hooks";
import type { SyncLogFilters } from "./syncLogs";

export const searchDebounceMs = 300;

export interface LogFiltersProps {
  filters: SyncLogFilters;
  filtered: boolean;
  /** A new value empties the search field. */
  resetKey: number;
  onChange(patch: Partial<SyncLogFilters>): void;
  onReset(): void;
}

const statuses = [
  ["all", "All"],
  ["success", "Success"],
  ["error", "Failed"],
  ["pending", "Pending / syncing"],
] as const;
const sorts = [
  ["newest", "Date, newest"],
  ["oldest", "Date, oldest"],
  ["name", "File name A–Z"],
  ["name_desc", "File name Z–A"],
] as const;

export function LogFilters({ filters, filtered, resetKey, onChange, onReset }: LogFiltersProps) {
  const [typed, setTyped] = useState(filters.search);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => {
    clearTimeout(timer.current);
    setTyped("");
  }, [resetKey]);
  useEffect(() => () => clearTimeout(timer.current), []);

  function type(text: string) {
    setTyped(text);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => onChange({ search: text }), searchDebounceMs);
  }

  return (
    <div class="sync-filters">
      <select aria-label="Filter logs by status" value={filters.status} onChange={(e) => onChange({ status: e.currentTarget.value })}>
        {statuses.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <select aria-label="Sort logs" value={filters.sort} onChange={(e) => onChange({ sort: e.currentTarget.value })}>
        {sorts.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <label class="sync-inline">
        From
        <input type="date" aria-label="From date" value={filters.from} onChange={(e) => onChange({ from: e.currentTarget.value })} />
      </label>
      <label class="sync-inline">
        To
        <input type="date" aria-label="To date" value={filters.to} onChange={(e) => onChange({ to: e.currentTarget.value })} />
      </label>
      <input type="search" aria-label="Search logs by file or destination" placeholder="File or destination" value={typed} onInput={(e) => type(e.currentTarget.value)} />
      {filtered ? (
        <button type="button" class="secondary" onClick={() => (setTyped(""), onReset())}>
          Latest
        </button>
      ) : (
        <button type="button" class="secondary" onClick={() => onChange({ browseAll: true, offset: 0 })}>
          All logs
        </button>
      )}
    </div>
  );
}
