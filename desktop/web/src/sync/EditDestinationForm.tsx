// Editing a saved destination: its name, the storage folder it watches (when the account has
// several sync sources) and its folder on the destination. Only changed keys are sent.
import { failureText } from "../app/failureText";
import { useEffect, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { StorageFolderPicker } from "../storage/StorageFolderPicker";
import { DestinationFolderPicker } from "./DestinationFolderPicker";
import { editChanges, editProblem, hasFolderPicker, initialEditValues, rootLabelOf, typeLabel, type EditValues } from "./destinationRules";
import { updateSyncDestination, type SyncDestination } from "./syncDestinations";

export interface EditDestinationFormProps {
  session: Session;
  destination: SyncDestination;
  multipleSources: boolean;
  watchFolder?: string;
  active: boolean;
  onSaved(): void;
  onCancel(): void;
}

const archiveNames = ["Sent", "Failed", "Rejected"];

export function EditDestinationForm(props: EditDestinationFormProps) {
  const { session, destination, multipleSources, watchFolder = "/Storage", active, onSaved, onCancel } = props;
  const [values, setValues] = useState<EditValues>(() => initialEditValues(destination, watchFolder));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    setValues(initialEditValues(destination, watchFolder));
    setError("");
  }, [destination.id]);

  const { changed, changes } = editChanges(destination, values, watchFolder);
  const set = (patch: Partial<EditValues>) => setValues((current) => ({ ...current, ...patch }));
  const email = destination.type === "email";

  async function save() {
    const problem = editProblem(values, changes);
    if (problem) return setError(problem);
    setSaving(true);
    setError("");
    try {
      await updateSyncDestination(session, destination.id, changes);
      onSaved();
    } catch (failure) {
      setError(failureText(failure, "Could not update destination"));
    } finally {
      setSaving(false);
    }
  }

  return (
    <section class="sync-card sync-edit" aria-labelledby="sync-edit-title">
      <h3 id="sync-edit-title">Edit {destination.nickname}</h3>
      <p class="notice">
        Change the name you see here and where files are delivered for {typeLabel(destination.type)}. To change the sign-in for this account, use
        Re-Authorise on the website.
      </p>
      <label class="sync-field">
        Name
        <input type="text" value={values.nickname} disabled={saving} onInput={(e) => set({ nickname: e.currentTarget.value })} />
      </label>
      {multipleSources && !email ? (
        <StorageFolderPicker
          session={session}
          value={values.sourceFolder}
          onChange={(path) => set({ sourceFolder: path })}
          label="Source folder"
          help={`A new file placed directly in this folder is sent to this destination. Choose ${watchFolder} and this destination follows the account watch folder again. A file inside a further subfolder is not sent.`}
          footer=""
          hiddenNames={archiveNames}
          active={active}
        />
      ) : null}
      {email ? null : hasFolderPicker(destination.type) ? (
        <div class="sync-field">
          <span>Destination folder</span>
          <DestinationFolderPicker
            session={session}
            destinationId={destination.id}
            selected={values.remoteFolder}
            onSelect={(path) => set({ remoteFolder: path ?? "/" })}
            rootLabel={rootLabelOf(destination.type)}
            clearable={false}
          />
        </div>
      ) : (
        <label class="sync-field">
          Destination folder
          <input type="text" placeholder="/" value={values.remoteFolder} disabled={saving} onInput={(e) => set({ remoteFolder: e.currentTarget.value })} />
          <span class="notice">
            Google Drive only grants Ferry Lane access to the folders it created, so its folder tree cannot be listed here. Type the folder name to use.
          </span>
        </label>
      )}
      <p class="notice">Files already being delivered keep their current folder. The change applies from the next file onward.</p>
      {error ? <p class="form-error" role="alert">{error}</p> : null}
      <div class="sync-actions">
        <button type="button" class="secondary" disabled={saving} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" disabled={!changed || saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save changes"}
        </button>
      </div>
    </section>
  );
}
