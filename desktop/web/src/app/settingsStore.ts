// The settings module every part of the page uses: the application settings record, the
// saved session and the small per-scope records, all in the shared store file.
import {
  fieldRules,
  normalizeAppSettings,
  normalizeFields,
  type AppSettings,
} from "./appSettings";
import type { KeyValueStore } from "../shell/keyValueStore";
import type { Session } from "./session";

export const appSettingsKey = "appSettings";
export const sessionKey = "session";
const seenLimit = 2000;

// Fields a save normalises again when the patch names them; the rest are stored as given
// and normalised on the next load.
const renormalizedOnSave: ReadonlyArray<keyof AppSettings> = [
  "workspace", "downloadAlertSleepMinutes", "captionReviewThumbMin", "captionCacheLimitMb",
  "localCaptionDestination", "localCaptionDestinationFolder", "localCaptionFolder", "tetherMode",
  "tetherPort", "tetherUsername", "tetherPassword", "tetherFolder", "tetherEthernetService",
  "appearance", "chrome", "viewerMetaFields", "downloadMoveAfter", "downloadMoveFolder",
];

export const scopeKey = (a: string, b: string): string => `${a}:${b}`;

/** How a full seen record makes room: paths the folder no longer holds go first. */
export interface SeenTrim {
  limit?: number;
  listed?: ReadonlySet<string>;
}

// Oldest first among the paths the last listing did not hold, then oldest first among the rest,
// so a photo still in the folder is never forgotten while a gone one is remembered.
export function trimSeen(seen: ReadonlyMap<string, number>, trim: SeenTrim = {}): [string, number][] {
  const entries = [...seen];
  const limit = trim.limit ?? seenLimit;
  let surplus = entries.length - limit;
  if (surplus <= 0) return entries;
  const listed = trim.listed;
  if (listed) {
    const dropped = new Set<string>();
    for (const [path] of entries) {
      if (surplus === 0) break;
      if (!listed.has(path)) {
        dropped.add(path);
        surplus--;
      }
    }
    if (dropped.size > 0) return trimSeen(new Map(entries.filter(([path]) => !dropped.has(path))), { limit });
  }
  return entries.slice(-limit);
}

export interface SettingsModule {
  loadSettings(): Promise<AppSettings>;
  saveSettings(patch: Partial<AppSettings>): Promise<AppSettings>;
  loadSession(): Promise<Session | null>;
  saveSession(session: Session): Promise<void>;
  clearSession(): Promise<void>;
  loadSeenPaths(scope: string): Promise<Map<string, number>>;
  saveSeenPaths(scope: string, seen: Map<string, number>, trim?: SeenTrim): Promise<void>;
  loadPendingDownloadMoves(scope: string): Promise<Set<string>>;
  savePendingDownloadMoves(scope: string, paths: Set<string>): Promise<void>;
}

// `applyTheme` is told the appearance and chrome whenever a save names either.
export function createSettingsModule(
  store: KeyValueStore,
  applyTheme: (record: AppSettings) => void = () => {},
): SettingsModule {
  let queue: Promise<unknown> = Promise.resolve();

  async function loadSettings(): Promise<AppSettings> {
    return normalizeAppSettings(await store.get(appSettingsKey));
  }

  async function save(patch: Partial<AppSettings>): Promise<AppSettings> {
    const named = new Set(Object.keys(patch) as (keyof AppSettings)[]);
    let record = { ...(await loadSettings()), ...patch } as AppSettings;
    if (typeof record.localCaptionFolder === "string" && named.has("localCaptionFolder"))
      record.localCaptionFolder = record.localCaptionFolder.trim();
    if (named.has("downloadMoveAfter") || named.has("downloadMoveFolder")) {
      named.add("downloadMoveAfter");
      named.add("downloadMoveFolder");
    }
    record = normalizeFields(record, renormalizedOnSave.filter((field) => named.has(field) && field in fieldRules));
    if (named.has("appearance") || named.has("chrome")) applyTheme(record);
    await store.set(appSettingsKey, record);
    await store.save();
    return record;
  }

  // Saves run one after another; a failed one does not stop the next.
  function saveSettings(patch: Partial<AppSettings>): Promise<AppSettings> {
    const run = queue.then(() => save(patch));
    queue = run.catch(() => undefined);
    return run;
  }

  return {
    loadSettings,
    saveSettings,
    async loadSession() {
      const stored = await store.get<Session>(sessionKey);
      return stored && typeof stored === "object" ? stored : null;
    },
    async saveSession(session) {
      await store.set(sessionKey, session);
      await store.save();
    },
    async clearSession() {
      await store.delete(sessionKey);
      await store.save();
    },
    async loadSeenPaths(scope) {
      const sizes = await store.get(`seenSizes:${scope}`);
      if (sizes && typeof sizes === "object" && !Array.isArray(sizes))
        return new Map(Object.entries(sizes as Record<string, unknown>).map(([p, s]) => [p, typeof s === "number" ? s : -1]));
      const listed = await store.get(`seen:${scope}`);
      return new Map(Array.isArray(listed) ? listed.filter((p) => typeof p === "string").map((p) => [p as string, -1]) : []);
    },
    async saveSeenPaths(scope, seen, trim) {
      const kept = trimSeen(seen, trim);
      await store.set(`seenSizes:${scope}`, Object.fromEntries(kept));
      await store.set(`seen:${scope}`, kept.map(([path]) => path));
      await store.save();
    },
    async loadPendingDownloadMoves(scope) {
      const listed = await store.get(`downloadMovePending:${scope}`);
      return new Set(Array.isArray(listed) ? listed.filter((p): p is string => typeof p === "string" && p.startsWith("/")) : []);
    },
    async savePendingDownloadMoves(scope, paths) {
      await store.set(`downloadMovePending:${scope}`, [...paths]);
      await store.save();
    },
  };
}
