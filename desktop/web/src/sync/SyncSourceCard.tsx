// The "Sync Source" card: the folder the sync watches (a storage folder, or a folder on this
// Mac that this app uploads) and files uploaded into it by hand.
import { failureText } from "../app/failureText";
import { useState } from "preact/hooks";
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { isArchiveFolder, toRemoteFolder } from "./folderRules";
import { saveSyncWatchFolder, setDesktopLocalSync } from "./syncControl";
import { uploadIntoSyncFolder } from "./syncUpload";
import { shownSourceFolder, type LocalSyncSettings } from "./workspaceRules";

export interface SyncSourceCardProps {
  session: Session;
  active: boolean;
  paused: boolean;
  multipleSources: boolean;
  savedFolder: string;
  selectedFolder: string;
  local: LocalSyncSettings;
  storagePathFromLocal(path: string): string | null;
  saveSettings(patch: Partial<LocalSyncSettings>): Promise<unknown>;
  /** A chosen folder becomes the workspace's selected folder. */
  onPick(folder: string): void;
  /** The service's folder became the saved one (the unsaved change is over). */
  onSaved(folder: string): void;
}

async function openDialog(title: string, directory: boolean): Promise<string[]> {
  const chosen = await invoke<string | string[] | null>("dialog.open", { title, multiple: !directory, directory });
  const list = Array.isArray(chosen) ? chosen : typeof chosen === "string" ? [chosen] : [];
  return list.filter((path) => typeof path === "string" && path.trim() !== "");
}

export function SyncSourceCard(props: SyncSourceCardProps) {
  const { session, active, paused, multipleSources, savedFolder, selectedFolder, local } = props;
  const [picked, setPicked] = useState<string | null>(null);
  const [busy, setBusy] = useState<"save" | "upload" | null>(null);
  const [progress, setProgress] = useState("");
  const [note, setNote] = useState("");
  const [error, setError] = useState("");

  const shown = picked ?? shownSourceFolder(local, selectedFolder, savedFolder);
  // What the card showed before this pick: the watched folder on this Mac, else the saved one.
  const current = local.localSyncWatching && local.localSyncFolder.trim() ? local.localSyncFolder : savedFolder;
  const inStorage = shown ? props.storagePathFromLocal(shown) !== null : false;

  async function choose() {
    const [folder] = await openDialog("Choose sync watch folder", true).catch(() => []);
    if (!folder) return;
    setPicked(folder);
    props.onPick(folder);
  }

  async function save() {
    if (!picked) return;
    setBusy("save");
    setError("");
    setNote("");
    const storagePath = props.storagePathFromLocal(picked);
    try {
      if (storagePath !== null && isArchiveFolder(storagePath)) return setError("Sent, Failed, and Rejected cannot be used as the sync watch folder.");
      if (storagePath !== null) {
        const saved = await saveSyncWatchFolder(session, storagePath);
        await props.saveSettings({ localSyncWatching: false, localSyncFolder: "" });
        props.onSaved(saved);
      } else {
        await setDesktopLocalSync(session, true);
        await props.saveSettings({ localSyncFolder: picked, localSyncWatching: true, localSyncRemoteFolder: toRemoteFolder(savedFolder) });
        props.onSaved(savedFolder);
      }
      setPicked(null);
    } catch (failure) {
      setError(failureText(failure, "Could not save watch folder"));
    } finally {
      setBusy(null);
    }
  }

  async function upload() {
    const files = await openDialog("Choose files to upload into the sync watch folder", false).catch(() => []);
    if (files.length === 0) return;
    setBusy("upload");
    setError("");
    setNote("");
    try {
      const result = await uploadIntoSyncFolder(session, files, savedFolder, setProgress);
      if ("error" in result) setError(result.error);
      else setNote(result.note);
    } finally {
      setProgress("");
      setBusy(null);
    }
  }

  return (
    <section class="sync-card" aria-labelledby="sync-source-title">
      <div class="sync-card-head">
        <h3 id="sync-source-title">Sync Source</h3>
        <span class="sync-badge">{paused ? "Paused" : "Ready"}</span>
      </div>
      <p class="notice">
        {multipleSources
          ? "This folder is the default. A destination can watch a different folder from Edit."
          : "Choose a folder in Finder. A Ferry Lane folder watches new uploads there. A folder on this Mac is synced by this app."}
      </p>
      <p class="sync-folder">
        <code>{shown || "No folder selected"}</code>
      </p>
      {shown ? (
        <p class="notice">{inStorage ? "Ferry Lane folder. New uploads in this folder are synced." : "Folder on this Mac. New files added here are synced by this app."}</p>
      ) : null}
      <div class="sync-actions">
        <button type="button" class="secondary" disabled={!active} onClick={() => void choose()}>
          Choose folder
        </button>
        <button type="button" disabled={picked === null || picked === current || busy !== null} onClick={() => void save()}>
          {busy === "save" ? "Saving…" : "Save watch folder"}
        </button>
        <button type="button" class="secondary" disabled={busy !== null} onClick={() => void upload()}>
          {busy === "upload" ? "Uploading…" : "Upload"}
        </button>
      </div>
      {progress ? <p class="notice" role="status">{progress}</p> : null}
      {note ? <p class="sync-info" role="status">{note}</p> : null}
      {error ? <p class="form-error" role="alert">{error}</p> : null}
    </section>
  );
}
