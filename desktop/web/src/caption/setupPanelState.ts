// The setup panel's working copy of the caption configuration and what it knows of the saved
// one: two fingerprints, the watch-folder saves that go at once, and the whole-copy save. Pure
// steps over one state record; the panel runs them in one queue.
import { folderSettingsFingerprint, scanSettingsFingerprint } from "./configFingerprints";
import { defaultReviewedDestination, normalizeStorageFolder, sameAsWatchFolder, type Config } from "./configRules";

export interface SetupState {
  working: Config;
  savedScan: string;
  savedFolder: string;
}

export const modeFlags = ["enabled", "paused", "localCaptionActive"] as const;

export function setupStateOf(config: Config): SetupState {
  return { working: config, savedScan: scanSettingsFingerprint(config), savedFolder: folderSettingsFingerprint(config) };
}

export const scanChanged = (state: SetupState): boolean => scanSettingsFingerprint(state.working) !== state.savedScan;
export const unsavedChanges = (state: SetupState): boolean => scanChanged(state) || folderSettingsFingerprint(state.working) !== state.savedFolder;

/** A configuration loaded by the workspace: the three mode flags always, the rest only over no unsaved edits. */
export function takeIncoming(state: SetupState, config: Config): SetupState {
  let next = state;
  if (modeFlags.some((key) => config[key] !== state.working[key])) {
    const flags = Object.fromEntries(modeFlags.map((key) => [key, config[key]]));
    next = { ...state, working: { ...state.working, ...flags } };
  }
  if (unsavedChanges(next)) return next;
  const differs = scanSettingsFingerprint(config) !== scanSettingsFingerprint(next.working) || folderSettingsFingerprint(config) !== folderSettingsFingerprint(next.working);
  return differs ? setupStateOf(config) : next;
}

export const editWorking = (state: SetupState, patch: Config): SetupState => ({ ...state, working: { ...state.working, ...patch } });

/** A cloud folder confirmed from the Finder: already saved there, so it counts as saved here. */
export function takeConfirmedCloudFolder(state: SetupState, folder: string): SetupState {
  const dest = state.working.reviewedDestinationFolder;
  const same = normalizeStorageFolder(dest) !== "" && normalizeStorageFolder(dest) === normalizeStorageFolder(folder);
  const working = { ...state.working, watchFolder: folder, reviewedDestinationFolder: same ? defaultReviewedDestination(dest, folder) : dest };
  return { ...state, working, savedFolder: folderSettingsFingerprint(working) };
}

// The three keys a watch-folder change sends, and no other.
export interface FolderKeys {
  watchFolder: unknown;
  reviewedDestinationFolder: string | null;
  desktopLocalWatch: boolean;
}

export function folderKeysOf(config: Config): FolderKeys {
  const dest = typeof config.reviewedDestinationFolder === "string" ? config.reviewedDestinationFolder : "";
  return { watchFolder: config.watchFolder ?? "", reviewedDestinationFolder: dest ? dest : null, desktopLocalWatch: config.desktopLocalWatch === true };
}

const sameKeys = (a: FolderKeys, b: FolderKeys): boolean => JSON.stringify(a) === JSON.stringify(b);

export type FolderChange = { kind: "storage"; folder: string } | { kind: "destination"; folder: string | null } | { kind: "local" };

/**
 * The working copy after a folder choice, with the keys to send. The folder fingerprint is taken
 * as saved at once, so a folder change alone never offers "Save scan settings"; a failed save
 * gives the earlier one back (`folderSaveFailed`).
 */
export function pickFolder(state: SetupState, change: FolderChange): { state: SetupState; sent: FolderKeys; before: string } {
  const w = state.working;
  let patch: Config;
  if (change.kind === "storage") {
    const dest = w.reviewedDestinationFolder;
    patch = { watchFolder: change.folder, desktopLocalWatch: false };
    if (sameAsWatchFolder(dest, change.folder)) patch.reviewedDestinationFolder = defaultReviewedDestination(dest, change.folder);
  } else if (change.kind === "destination") {
    patch = { reviewedDestinationFolder: change.folder };
  } else {
    patch = { desktopLocalWatch: true };
  }
  const working = { ...w, ...patch };
  return { state: { ...state, working, savedFolder: folderSettingsFingerprint(working) }, sent: folderKeysOf(working), before: state.savedFolder };
}

/** The reply to a watch-folder save; dropped when the three keys changed again meanwhile. */
export function folderSaved(state: SetupState, sent: FolderKeys, reply: Config): { state: SetupState; applied: boolean } {
  if (!sameKeys(folderKeysOf(state.working), sent)) return { state, applied: false };
  const keys = folderKeysOf(reply);
  const working = { ...state.working, watchFolder: keys.watchFolder, reviewedDestinationFolder: keys.reviewedDestinationFolder, desktopLocalWatch: keys.desktopLocalWatch };
  return { state: { ...state, working, savedFolder: folderSettingsFingerprint(reply) }, applied: true };
}

export function folderSaveFailed(state: SetupState, sent: FolderKeys, before: string): SetupState {
  return sameKeys(folderKeysOf(state.working), sent) ? { ...state, savedFolder: before } : state;
}

/**
 * The reply to "Save scan settings". Folders changed while saving stay as the user now has them
 * (and stay unsaved); otherwise the reply is the new working copy. Answers the configuration to
 * hand to the workspace.
 */
export function scanSaved(state: SetupState, sent: FolderKeys, reply: Config): { state: SetupState; merged: Config } {
  const savedScan = scanSettingsFingerprint(reply);
  if (!sameKeys(folderKeysOf(state.working), sent)) {
    const { watchFolder, reviewedDestinationFolder, desktopLocalWatch } = state.working;
    const merged = { ...reply, watchFolder, reviewedDestinationFolder, desktopLocalWatch };
    return { state: { working: merged, savedScan, savedFolder: state.savedFolder }, merged };
  }
  return { state: { working: reply, savedScan, savedFolder: folderSettingsFingerprint(reply) }, merged: reply };
}

/** Runs actions one after another; a failed one does not stop the next. */
export function createActionQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return function run<T>(action: () => Promise<T>): Promise<T> {
    const next = tail.then(action);
    tail = next.catch(() => undefined);
    return next;
  };
}
