// The status-bar panel's texts, worked out from the transfer board, the Finder watches and
// the camera server's status. Pure functions, so every wording is tested in Node.
import { formatBytes } from "../formatBytes";

export interface ActiveTransfer {
  id: string;
  direction: string;
  name: string;
  source?: string;
  bytesDone: number;
  bytesTotal: number;
}

export interface WaitingTransfer {
  id: string;
  direction: string;
  name: string;
  source?: string;
  bytesTotal: number;
}

export interface TransferSnapshot {
  queued: number;
  waiting: WaitingTransfer[];
  active: ActiveTransfer[];
  secondsLeft: number | null;
  secondsAreMinimum: boolean;
}

export const emptySnapshot = (): TransferSnapshot => ({
  queued: 0,
  waiting: [],
  active: [],
  secondsLeft: null,
  secondsAreMinimum: false,
});

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);
const text = (value: unknown): string => (typeof value === "string" ? value : "");

// A reply of another shape (an older back end, a failed decode) reads as the empty board.
export function readSnapshot(reply: unknown): TransferSnapshot {
  if (typeof reply !== "object" || reply === null) return emptySnapshot();
  const r = reply as Record<string, unknown>;
  const rows = (value: unknown): Record<string, unknown>[] =>
    Array.isArray(value) ? value.filter((row): row is Record<string, unknown> => typeof row === "object" && row !== null) : [];
  return {
    queued: count(r.queued),
    waiting: rows(r.waiting).map((row) => ({
      id: text(row.id),
      direction: text(row.direction),
      name: text(row.name),
      source: text(row.source),
      bytesTotal: count(row.bytesTotal),
    })),
    active: rows(r.active).map((row) => ({
      id: text(row.id),
      direction: text(row.direction),
      name: text(row.name),
      source: text(row.source),
      bytesDone: count(row.bytesDone),
      bytesTotal: count(row.bytesTotal),
    })),
    secondsLeft: typeof r.secondsLeft === "number" && Number.isFinite(r.secondsLeft) ? r.secondsLeft : null,
    secondsAreMinimum: r.secondsAreMinimum === true,
  };
}

const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);

/** "a few seconds", "42 seconds", "3 minutes", "2 hours", "1h 2m". */
export function durationText(seconds: number): string {
  if (seconds < 5) return "a few seconds";
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))} seconds`;
  // Whole minutes first, so that 59.9 minutes reads as an hour rather than "0h 60m".
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return plural(minutes, "1 minute", `${minutes} minutes`);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (rest === 0) return plural(hours, "1 hour", `${hours} hours`);
  return `${hours}h ${rest}m`;
}

export function timeLeftText(snapshot: Pick<TransferSnapshot, "secondsLeft" | "secondsAreMinimum">): string {
  if (snapshot.secondsLeft === null) return "Estimating time left";
  const d = durationText(snapshot.secondsLeft);
  return snapshot.secondsAreMinimum ? `At least ${d} left` : `${d} left`;
}

export function hasActivity(snapshot: TransferSnapshot): boolean {
  return snapshot.active.length > 0 || snapshot.queued > 0;
}

/** "5 files to process · 1 in progress · 4 queued · 2 minutes left". */
export function summaryLine(snapshot: TransferSnapshot): string {
  const queuedActive = snapshot.active.filter((row) => row.direction === "queued").length;
  const inProgress = snapshot.active.length - queuedActive;
  const queued = snapshot.queued + queuedActive;
  const total = inProgress + queued;
  const parts = [plural(total, "1 file to process", `${total} files to process`)];
  if (inProgress > 0) parts.push(`${inProgress} in progress`);
  if (queued > 0) parts.push(`${queued} queued`);
  parts.push(timeLeftText(snapshot));
  return parts.join(" · ");
}

const directionWord = (direction: string): string =>
  direction === "upload" ? "Uploading" : direction === "queued" ? "Queued" : "Downloading";

/** "{done} of {total}", or null while the total is not known. */
export function activeRowFigures(row: ActiveTransfer): string | null {
  return row.bytesTotal > 0 ? `${formatBytes(row.bytesDone)} of ${formatBytes(row.bytesTotal)}` : null;
}

export function activeRowStatus(row: ActiveTransfer): string {
  const word = directionWord(row.direction);
  const figures = activeRowFigures(row);
  return figures ? `${word} · ${figures}` : word;
}

/** Progress in percent, 0 when the total is unknown. */
export function activeRowProgress(row: ActiveTransfer): number {
  if (row.bytesTotal <= 0) return 0;
  return Math.min(100, (row.bytesDone / row.bytesTotal) * 100);
}

export function waitingRowStatus(row: WaitingTransfer): string {
  return row.bytesTotal > 0 ? `Queued · ${formatBytes(row.bytesTotal)}` : "Queued";
}

/** "And 3 more queued" when the board counts more waiting files than it lists. */
export function moreQueuedText(snapshot: TransferSnapshot): string | null {
  const more = snapshot.queued - snapshot.waiting.length;
  return more > 0 ? `And ${more} more queued` : null;
}

// ---- Finder watches ----

export interface FinderWatchEntry {
  path: string;
  nested: boolean;
  seconds: number;
  until: number;
  pending?: number;
  relay?: string;
  relayFolder?: string;
}

export interface FinderWatchList {
  watches: FinderWatchEntry[];
  downloads: string[];
  downloadCount: number;
}

export const emptyWatchList = (): FinderWatchList => ({ watches: [], downloads: [], downloadCount: 0 });

export function readWatchList(reply: unknown): FinderWatchList {
  if (typeof reply !== "object" || reply === null) return emptyWatchList();
  const r = reply as Record<string, unknown>;
  const watches = Array.isArray(r.watches) ? r.watches : [];
  return {
    watches: watches
      .filter((w): w is Record<string, unknown> => typeof w === "object" && w !== null && typeof (w as { path?: unknown }).path === "string")
      .map((w) => ({
        path: w.path as string,
        nested: w.nested !== false,
        seconds: count(w.seconds),
        until: count(w.until),
        pending: count(w.pending),
      })),
    downloads: Array.isArray(r.downloads) ? r.downloads.filter((d): d is string => typeof d === "string") : [],
    downloadCount: count(r.downloadCount),
  };
}

export function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const at = trimmed.lastIndexOf("/");
  return (at >= 0 ? trimmed.slice(at + 1) : trimmed) || path;
}

const hour = 3600;
const day = 24 * hour;

/** How long a Finder watch still runs; `nowSeconds` is the wall clock in Unix seconds. */
export function watchTimeLeft(seconds: number, until: number, nowSeconds: number): string {
  if (seconds === 0 || until === 0) return "Until you stop it";
  const left = Math.floor(until - nowSeconds);
  if (left <= 0) return "Ending";
  if (left >= 2 * day) return `${Math.floor(left / day)} days left`;
  if (left >= day) {
    const h = Math.floor((left - day) / hour);
    return h > 0 ? `1 day ${h}h left` : "1 day left";
  }
  if (left >= hour) {
    const h = Math.floor(left / hour);
    const m = Math.floor((left % hour) / 60);
    return m > 0 ? `${h}h ${m}m left` : `${h}h left`;
  }
  if (left >= 60) return `${Math.floor(left / 60)}m left`;
  return "Less than a minute left";
}

export function watchDetail(watch: FinderWatchEntry, nowSeconds: number): string {
  const scope = watch.nested ? "Including folders inside" : "This folder only";
  const parts = [watch.path, scope, watchTimeLeft(watch.seconds, watch.until, nowSeconds)];
  if ((watch.pending ?? 0) > 0) parts.push(`${watch.pending} still downloading`);
  return parts.join(" · ");
}

// ---- Tethering ----

export interface TetherStatus {
  running: boolean;
  mode: string;
  port: number;
  folder: string;
  receivedCount: number;
  cameraState: string;
  cameraName: string;
  lastFileName: string;
}

export function readTetherStatus(reply: unknown): TetherStatus | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  return {
    running: r.running === true,
    mode: text(r.mode),
    port: count(r.port),
    folder: text(r.folder),
    receivedCount: count(r.receivedCount),
    cameraState: text(r.cameraState),
    cameraName: text(r.cameraName).trim(),
    lastFileName: text(r.lastFileName).trim(),
  };
}

export function tetherModeText(mode: string): string {
  if (mode === "direct_ethernet") return "Direct Ethernet";
  if (mode === "usb") return "USB";
  return "On this network";
}

export function tetherPortText(status: TetherStatus): string {
  return status.folder ? `Port ${status.port} · ${status.folder}` : `Port ${status.port}`;
}

export function cameraStateText(status: TetherStatus): string {
  if (status.cameraState === "ready") return status.cameraName ? `Ready · ${status.cameraName}` : "Ready to shoot";
  if (status.cameraState === "connecting") return "Connecting \u2014 not ready to shoot";
  return "Not ready to shoot";
}

export function tetherReceivedText(status: TetherStatus): string {
  const received = plural(status.receivedCount, "1 photo received", `${status.receivedCount} photos received`);
  const parts = [received, cameraStateText(status)];
  if (status.lastFileName) parts.push(`Last file: ${status.lastFileName}`);
  return parts.join(" · ");
}
