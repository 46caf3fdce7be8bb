// Folder rules every sync screen shares: archive folders, the account watch folder and the
// two forms of a destination's source folder (storage "/Storage/…", remote "/…").
import { storageRoot } from "../app/appSettings";

const archiveFolders = ["Sent", "Failed", "Rejected"].map((name) => `${storageRoot}/${name}`);

const trimSlashes = (path: string): string => path.replace(/\/+$/, "");

/** "/Storage/Sent", "/Storage/Failed", "/Storage/Rejected" and everything below them. */
export function isArchiveFolder(path: string): boolean {
  const folder = trimSlashes(path);
  return archiveFolders.some((archive) => folder === archive || folder.startsWith(`${archive}/`));
}

export interface WatchFolderFields {
  sync_watch_folder?: unknown;
  source_folder?: unknown;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function accountWatchFolder(reply: WatchFolderFields): string {
  const chosen = trimSlashes(text(reply.sync_watch_folder) || text(reply.source_folder) || storageRoot) || storageRoot;
  return chosen.startsWith(storageRoot) ? chosen : storageRoot;
}

export function toRemoteFolder(storagePath: string): string {
  const folder = trimSlashes(storagePath);
  return folder === "" || folder === storageRoot ? "/" : folder;
}

export function fromRemoteFolder(remoteFolder: string): string {
  const folder = trimSlashes(remoteFolder);
  return folder === "" ? storageRoot : folder;
}

export function isAccountWatchTarget(remoteFolder: string, watchFolder: string): boolean {
  const folder = trimSlashes(remoteFolder);
  return folder === "" || folder === trimSlashes(toRemoteFolder(watchFolder));
}
