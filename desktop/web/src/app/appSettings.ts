// The application settings record: its fields, defaults and the rules that make any stored
// value safe to use. Pure functions; the settings module stores the record.

export type Workspace = "sync" | "caption" | "watch" | "viewer" | "settings";
export type Appearance = "light" | "dark" | "system";
export type Chrome = "sheet";

export const workspaceIds: readonly Workspace[] = ["sync", "caption", "watch", "viewer", "settings"];

export const viewerFields = [
  ["capturedAt", "Captured"],
  ["caption", "Caption"],
  ["headline", "Headline"],
  ["creator", "Creator"],
  ["credit", "Credit"],
  ["title", "Object name"],
  ["city", "City"],
  ["country", "Country"],
  ["event", "Event"],
  ["keywords", "Keywords"],
  ["copyright", "Copyright"],
] as const;
export type ViewerField = (typeof viewerFields)[number][0];

export const storageRoot = "/Storage";
export const defaultDownloadMoveFolder = `${storageRoot}/Downloaded`;
export const defaultIngestPattern = "{stem}_{seqn}";

export interface AppSettings {
  workspace: Workspace;
  watchFolder: string;
  localFolder: string;
  downloadMoveAfter: boolean;
  downloadMoveFolder: string;
  uploadLocalFolder: string;
  uploadRemoteFolder: string;
  playSound: boolean;
  showAlerts: boolean;
  downloadAlertSleepMinutes: number;
  alertOnUploadErrors: boolean;
  watching: boolean;
  uploading: boolean;
  localSyncFolder: string;
  localSyncWatching: boolean;
  localSyncRemoteFolder: string;
  renameAfterCaption: boolean;
  localCaptionFolder: string;
  localCaptionWatching: boolean;
  localCaptionDestination: "source" | "folder";
  localCaptionDestinationFolder: string;
  captionWatchSource: "local" | "cloud";
  captionReviewThumbMin: number;
  captionCacheLimitMb: number;
  tethering: boolean;
  tetherMode: "same_network" | "direct_ethernet" | "usb";
  tetherFolder: string;
  tetherPort: number;
  tetherUsername: string;
  tetherPassword: string;
  tetherEthernetService: string;
  tetherPlaySound: boolean;
  tetherShowAlert: boolean;
  tetherDisconnectSound: boolean;
  tetherDisconnectAlert: boolean;
  tetherView: "thumbnails" | "expanded";
  tetherFollowLatest: boolean;
  tetherStage: boolean;
  tetherIngestRename: boolean;
  tetherIngestPattern: string;
  tetherThumbMin: number;
  photoEditorPath: string;
  tetherKeepOnCard: boolean;
  finderDrive: boolean;
  finderDriveAsked: boolean;
  appearance: Appearance;
  chrome: Chrome;
  viewerMetaFields: ViewerField[];
}

export function defaultAppSettings(): AppSettings {
  return {
    workspace: "watch",
    watchFolder: storageRoot,
    localFolder: "",
    downloadMoveAfter: false,
    downloadMoveFolder: defaultDownloadMoveFolder,
    uploadLocalFolder: "",
    uploadRemoteFolder: "/",
    playSound: true,
    showAlerts: true,
    downloadAlertSleepMinutes: 0,
    alertOnUploadErrors: true,
    watching: false,
    uploading: false,
    localSyncFolder: "",
    localSyncWatching: false,
    localSyncRemoteFolder: "/",
    renameAfterCaption: false,
    localCaptionFolder: "",
    localCaptionWatching: false,
    localCaptionDestination: "source",
    localCaptionDestinationFolder: "",
    captionWatchSource: "cloud",
    captionReviewThumbMin: 160,
    captionCacheLimitMb: 500,
    tethering: false,
    tetherMode: "same_network",
    tetherFolder: "",
    tetherPort: 2121,
    tetherUsername: "camera",
    // No built-in value: a password shared by every install would open the camera server to anyone.
    tetherPassword: "",
    tetherEthernetService: "",
    tetherPlaySound: false,
    tetherShowAlert: false,
    tetherDisconnectSound: false,
    tetherDisconnectAlert: false,
    tetherView: "thumbnails",
    tetherFollowLatest: true,
    tetherStage: false,
    tetherIngestRename: false,
    tetherIngestPattern: defaultIngestPattern,
    tetherThumbMin: 140,
    photoEditorPath: "",
    tetherKeepOnCard: true,
    finderDrive: false,
    finderDriveAsked: false,
    appearance: "light",
    chrome: "sheet",
    viewerMetaFields: ["capturedAt", "caption", "creator"],
  };
}

const text = (value: unknown): string => (value === undefined || value === null ? "" : String(value));
const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const withoutTrailingSlash = (path: string) => path.replace(/\/+$/, "");

// Numbers may arrive as texts ("15"); blanks and non-numbers are not finite.
function numberOf(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value);
  return Number.NaN;
}

export function isStoragePath(path: string): boolean {
  const trimmed = withoutTrailingSlash(path);
  return trimmed === storageRoot || trimmed.startsWith(`${storageRoot}/`);
}

export function normalizeViewerFields(value: unknown): ViewerField[] {
  if (!Array.isArray(value)) return defaultAppSettings().viewerMetaFields;
  const chosen = new Set(value);
  return viewerFields.map(([id]) => id).filter((id) => chosen.has(id));
}

function normalizeMoveFolder(value: unknown): string {
  const folder = withoutTrailingSlash(text(value));
  return isStoragePath(folder) ? folder : defaultDownloadMoveFolder;
}

// One rule per field that is not kept as stored; settings.ts re-applies a subset on save.
export const fieldRules: { [K in keyof AppSettings]?: (value: unknown, record: AppSettings) => AppSettings[K] } = {
  workspace: (v) => oneOf(v, workspaceIds, "watch"),
  downloadMoveAfter: (v) => Boolean(v),
  downloadMoveFolder: normalizeMoveFolder,
  downloadAlertSleepMinutes: (v) => {
    const n = numberOf(v);
    return !Number.isFinite(n) || n < 0 ? 0 : Math.min(1440, Math.round(n));
  },
  alertOnUploadErrors: (v) => Boolean(v),
  localSyncFolder: text,
  localSyncWatching: (v) => Boolean(v),
  localSyncRemoteFolder: (v) => text(v) || "/",
  renameAfterCaption: (v) => Boolean(v),
  localCaptionFolder: text,
  localCaptionWatching: (v) => Boolean(v),
  localCaptionDestination: (v) => (v === "folder" ? "folder" : "source"),
  localCaptionDestinationFolder: text,
  captionWatchSource: (v, record) => {
    if (v === "local" || v === "cloud") return v;
    return record.localCaptionWatching || text(record.localCaptionFolder).trim() !== "" ? "local" : "cloud";
  },
  captionReviewThumbMin: (v) => {
    const n = numberOf(v);
    return Number.isFinite(n) ? clamp(Math.round(n / 10) * 10, 120, 280) : 160;
  },
  captionCacheLimitMb: (v) => {
    const n = numberOf(v);
    return !Number.isFinite(n) || n <= 0 ? 0 : Math.min(20480, Math.round(n));
  },
  tethering: (v) => Boolean(v),
  tetherMode: (v) => oneOf(v, ["direct_ethernet", "usb"] as const, "same_network" as const) as AppSettings["tetherMode"],
  tetherFolder: text,
  tetherPort: (v) => {
    const n = numberOf(v);
    return !Number.isFinite(n) || n <= 0 ? 2121 : clamp(Math.round(n), 1, 65535);
  },
  tetherUsername: (v) => text(v).trim() || "camera",
  tetherPassword: text,
  tetherEthernetService: text,
  tetherPlaySound: (v) => Boolean(v),
  tetherShowAlert: (v) => Boolean(v),
  tetherDisconnectSound: (v) => Boolean(v),
  tetherDisconnectAlert: (v) => Boolean(v),
  tetherView: (v) => (v === "expanded" ? "expanded" : "thumbnails"),
  tetherFollowLatest: (v) => v !== false,
  tetherStage: (v) => Boolean(v),
  tetherIngestRename: (v) => Boolean(v),
  tetherIngestPattern: (v) => {
    const pattern = text(v).trim();
    return !pattern || pattern.length > 200 || /[/\\]/.test(pattern) ? defaultIngestPattern : pattern;
  },
  tetherThumbMin: (v) => {
    const n = numberOf(v);
    return Number.isFinite(n) ? clamp(Math.round(n), 96, 280) : 140;
  },
  photoEditorPath: text,
  tetherKeepOnCard: (v) => v !== false,
  finderDrive: (v) => Boolean(v),
  finderDriveAsked: (v) => Boolean(v),
  appearance: (v) => oneOf(v, ["dark", "system"] as const, "light" as const) as Appearance,
  chrome: () => "sheet",
  viewerMetaFields: normalizeViewerFields,
};

// Applies the rules of `fields` to `record`, in declared order (the caption source reads
// the caption fields normalised before it).
export function normalizeFields(record: AppSettings, fields: Iterable<keyof AppSettings>): AppSettings {
  const wanted = new Set(fields);
  const out = { ...record } as Record<string, unknown>;
  for (const [field, rule] of Object.entries(fieldRules)) {
    if (wanted.has(field as keyof AppSettings)) out[field] = (rule as (v: unknown, r: AppSettings) => unknown)(out[field], out as unknown as AppSettings);
  }
  return out as unknown as AppSettings;
}

// Defaults overlaid with what was stored, every field normalised.
export function normalizeAppSettings(stored: unknown): AppSettings {
  const overlay = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const record = { ...defaultAppSettings(), ...overlay } as AppSettings;
  return normalizeFields(record, Object.keys(fieldRules) as (keyof AppSettings)[]);
}

// Where a finished download is moved, or null when it stays.
export function downloadMoveTarget(record: AppSettings): string | null {
  if (!record.downloadMoveAfter) return null;
  const watch = withoutTrailingSlash(record.watchFolder);
  const folder = withoutTrailingSlash(record.downloadMoveFolder);
  let target: string;
  if (isStoragePath(folder)) target = folder;
  else target = watch === defaultDownloadMoveFolder ? `${storageRoot}/Downloaded files` : defaultDownloadMoveFolder;
  return target === watch ? null : target;
}
