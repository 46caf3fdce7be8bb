// Where the selected photos are uploaded: a storage folder, or sync destinations by way of the
// sync watch folder's "Tether Sends".
import { useEffect, useState } from "preact/hooks";
import { ModalDialog } from "../app/a11y/ModalDialog";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { StorageFolderPicker } from "../storage/StorageFolderPicker";
import { AddDestinationForm } from "../sync/AddDestinationForm";
import { typeLabel } from "../sync/destinationRules";
import { loadSyncDestinations, type SyncDestination } from "../sync/syncDestinations";
import { photoCount } from "./viewerTransfers";

export interface UploadDialogProps {
  session: Session;
  count: number;
  busy: boolean;
  onStorage: (folder: string) => void;
  onDestinations: (ids: string[]) => void;
  onClose: () => void;
}

export function destinationLabel(d: SyncDestination): string {
  const name = d.nickname?.trim() || d.remote_name?.trim() || typeLabel(d.type);
  return `${name} · ${typeLabel(d.type)}${Number(d.enabled) === 1 || d.enabled === true ? "" : " · Off"}`;
}

function Destinations({ session, chosen, onChosen }: { session: Session; chosen: string[]; onChosen: (ids: string[]) => void }) {
  const [list, setList] = useState<SyncDestination[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [loads, setLoads] = useState(0);
  useEffect(() => {
    setList(null);
    setError(null);
    loadSyncDestinations(session).then((reply) => setList(reply.destinations ?? []), (e) => setError(failureText(e, "Destinations could not be loaded.")));
  }, [loads]);
  if (adding) return <AddDestinationForm session={session} onCreated={() => (setAdding(false), setLoads((n) => n + 1))} onCancel={() => setAdding(false)} />;
  return (
    <div class="viewer-destinations">
      {error ? <p role="alert">{error}</p> : list === null ? <p>Loading destinations…</p> : list.length === 0 ? <p>No destinations yet.</p> : (
        list.map((d) => (
          <label key={d.id}>
            <input type="checkbox" checked={chosen.includes(d.id)} onChange={() => onChosen(chosen.includes(d.id) ? chosen.filter((id) => id !== d.id) : [...chosen, d.id])} />{" "}
            {destinationLabel(d)}
          </label>
        ))
      )}
      <p>Off destinations can still receive this upload. Sync itself stays as it is.</p>
      <button type="button" class="secondary" onClick={() => setAdding(true)}>New destination</button>
    </div>
  );
}

export function UploadDialog({ session, count, busy, onStorage, onDestinations, onClose }: UploadDialogProps) {
  const [mode, setMode] = useState<"storage" | "destinations">("storage");
  const [folder, setFolder] = useState("/Storage");
  const [chosen, setChosen] = useState<string[]>([]);
  return (
    <div class="viewer-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <ModalDialog heading="Upload" onClose={onClose} class="viewer-dialog" data={{ "data-upload-dialog": "" }}>
        <p>{photoCount(count)}</p>
        <div role="radiogroup" aria-label="Upload target">
          <label><input type="radio" name="upload-target" checked={mode === "storage"} onChange={() => setMode("storage")} /> Upload to Ferry Lane</label>
          <label><input type="radio" name="upload-target" checked={mode === "destinations"} onChange={() => setMode("destinations")} /> Upload to Sync Destination</label>
        </div>
        {mode === "storage" ? (
          <StorageFolderPicker session={session} value={folder} onChange={setFolder} label="Folder" help="The photos are copied into this folder." />
        ) : (
          <Destinations session={session} chosen={chosen} onChosen={setChosen} />
        )}
        <div class="viewer-dialog-buttons">
          <button type="button" disabled={busy || (mode === "destinations" && chosen.length === 0)} onClick={() => (mode === "storage" ? onStorage(folder) : onDestinations(chosen))}>
            {busy ? "Uploading…" : "Upload"}
          </button>
          <button type="button" class="secondary" onClick={onClose}>Cancel</button>
        </div>
      </ModalDialog>
    </div>
  );
}
