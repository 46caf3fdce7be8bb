// The watch setup window's inputs and its save: which Storage folder the window was opened
// for (from the page globals the back end sets), how long it is watched, and the download
// notification settings saved with it.
import type { AppSettings } from "../app/appSettings";

export type Relay = "off" | "copy" | "move";

export interface WatchRequest {
  path: string;
  seconds: number;
  nested: boolean;
  relay: Relay;
  relayFolder: string;
}

export const watchLengths: readonly (readonly [number, string])[] = [
  [0, "Indefinitely"],
  [1800, "30 minutes"],
  [3600, "1 hour"],
  [7200, "2 hours"],
  [14400, "4 hours"],
  [28800, "8 hours"],
  [43200, "12 hours"],
  [86400, "24 hours"],
  [172800, "2 days"],
  [604800, "7 days"],
  [1209600, "14 days"],
  [2592000, "30 days"],
];

export type NotificationSettings = Pick<AppSettings, "playSound" | "showAlerts" | "downloadAlertSleepMinutes" | "alertOnUploadErrors">;

export const folderEvent = "finder-watch-folder";

/** The window's inputs; a length off the menu reads as "Indefinitely". */
export function readWatchGlobals(globals: Readonly<Record<string, unknown>>): WatchRequest {
  const path = globals.__finderWatchPath;
  const seconds = Number(globals.__finderWatchFor);
  const relay = globals.__finderWatchRelay;
  const relayFolder = globals.__finderWatchRelayFolder;
  return {
    path: typeof path === "string" ? path : "",
    seconds: watchLengths.some(([length]) => length === seconds) ? seconds : 0,
    nested: globals.__finderWatchNested !== false,
    relay: relay === "copy" || relay === "move" ? relay : "off",
    relayFolder: typeof relayFolder === "string" ? relayFolder : "",
  };
}

/** The folder's own name; "Storage" for the root. */
export function watchFolderName(path: string): string {
  const parts = path.split("/").filter(Boolean);
  return parts.at(-1) ?? "Storage";
}

export interface WatchSetupDeps {
  saveSettings(patch: NotificationSettings): Promise<unknown>;
  setWatch(request: WatchRequest): Promise<unknown>;
  settingsChanged(): Promise<unknown>;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "") || "Could not save notification settings.";

/**
 * Saves the notification settings and, for a folder, its watch, both at once. Gives the
 * message to show when done; throws the text to show when it failed.
 */
export async function startWatching(deps: WatchSetupDeps, request: WatchRequest, notifications: NotificationSettings): Promise<string> {
  if (request.path && request.relay !== "off" && !request.relayFolder.trim()) throw new Error("Choose a folder on this Mac.");
  const watch: WatchRequest = {
    ...request,
    seconds: Number.isFinite(request.seconds) ? request.seconds : 0,
    relayFolder: request.relay === "off" ? "" : request.relayFolder.trim(),
  };
  try {
    await Promise.all([deps.saveSettings(notifications), request.path ? deps.setWatch(watch) : null]);
  } catch (error) {
    throw new Error(errorText(error));
  }
  await deps.settingsChanged().catch(() => undefined);
  return request.path ? `${watchFolderName(request.path)} is being watched.` : "Notification settings saved.";
}
