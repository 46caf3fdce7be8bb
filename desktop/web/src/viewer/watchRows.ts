// The folders the system is working with, as the folder panel's first section lists them: the
// Finder watches and their relay folders, and the folders of the running watch.
import type { AppSettings } from "../app/appSettings";
import { invoke } from "../shell/ipc";
import { normalisePath, viewerFolderKey, type ViewerSource } from "./storagePaths";

export interface ViewerWatchRow {
  source: ViewerSource;
  path: string;
  nested: boolean;
  note?: "Copy" | "Move";
}

export type WatchRowSettings = Pick<AppSettings, "watching" | "watchFolder" | "localFolder" | "downloadMoveAfter" | "downloadMoveFolder">;

export const watchRowsEveryMs = 2000;

interface FinderWatch {
  path: string;
  nested: boolean;
  relay: string;
  relayFolder: string;
}

function finderWatches(reply: unknown): FinderWatch[] {
  const watches = (reply as { watches?: unknown } | null)?.watches;
  if (!Array.isArray(watches)) return [];
  return watches.flatMap((w) => {
    const r = (typeof w === "object" && w !== null ? w : {}) as Record<string, unknown>;
    if (typeof r.path !== "string") return [];
    return [{ path: r.path, nested: r.nested !== false, relay: String(r.relay ?? ""), relayFolder: typeof r.relayFolder === "string" ? r.relayFolder : "" }];
  });
}

const trimmed = (path: string): string => (path.trim() === "" ? "" : normalisePath(path.trim()));

export function buildWatchRows(reply: unknown, settings: WatchRowSettings): ViewerWatchRow[] {
  const rows: ViewerWatchRow[] = [];
  for (const watch of finderWatches(reply)) {
    rows.push({ source: "storage", path: watch.path, nested: watch.nested });
    if ((watch.relay === "copy" || watch.relay === "move") && watch.relayFolder.trim() !== "")
      rows.push({ source: "local", path: watch.relayFolder, nested: false, note: watch.relay === "copy" ? "Copy" : "Move" });
  }
  if (settings.watching) {
    rows.push({ source: "storage", path: settings.watchFolder, nested: true });
    if (settings.localFolder.trim() !== "") rows.push({ source: "local", path: settings.localFolder, nested: false, note: "Copy" });
    if (settings.downloadMoveAfter) rows.push({ source: "storage", path: settings.downloadMoveFolder, nested: false, note: "Move" });
  }
  const seen = new Set<string>();
  return rows.flatMap((row) => {
    const path = trimmed(row.path);
    if (path === "") return [];
    const key = viewerFolderKey({ source: row.source, path });
    if (seen.has(key)) return [];
    seen.add(key);
    return [{ ...row, path }];
  });
}

/** The rows now; a failed look-up counts as no Finder watches. */
export async function loadWatchRows(settings: WatchRowSettings): Promise<ViewerWatchRow[]> {
  const reply = await invoke("list_finder_watches").catch(() => null);
  return buildWatchRows(reply, settings);
}
