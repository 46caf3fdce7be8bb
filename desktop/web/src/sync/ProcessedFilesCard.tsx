// The "Processed Files Destination" card: where finished files go in storage, or whether they
// are deleted once every destination has them. Nothing is stored before its Save.
import { failureText } from "../app/failureText";
import { useEffect, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { loadCaptionConfig, saveCaptionConfig } from "../caption/captionClient";
import { confirmDialog } from "../caption/confirmDialog";
import { defaultReviewedDestination } from "../caption/configRules";
import { StorageFolderPicker } from "../storage/StorageFolderPicker";

type Reply = Record<string, unknown>;

export interface ProcessedFilesCardProps {
  session: Session;
  active: boolean;
  confirm?: (message: string, title: string) => Promise<boolean>;
}

const archiveNames = ["Sent", "Failed", "Rejected"];
const folderOf = (value: unknown): string | null => (typeof value === "string" && value.trim() ? value : null);

export function ProcessedFilesCard({ session, active, confirm = confirmDialog }: ProcessedFilesCardProps) {
  const [config, setConfig] = useState<Reply | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    let current = true;
    setLoading(true);
    loadCaptionConfig(session).then(
      (reply) => current && (setConfig(reply.config), setError(""), setLoading(false)),
      (failure) => current && (setError(failureText(failure, "Could not load processed files destination")), setLoading(false)),
    );
    return () => void (current = false);
  }, [session.serverUrl, session.username]);

  const custom = folderOf(config?.reviewedDestinationFolder);
  const deleting = config?.deleteFromStorageAfterDelivery === true;
  const watchFolder = folderOf(config?.watchFolder) ?? "/Storage";
  const set = (patch: Reply) => setConfig((c) => ({ ...(c ?? {}), ...patch }));

  function switchCustom(on: boolean) {
    set({ reviewedDestinationFolder: on ? defaultReviewedDestination(config?.reviewedDestinationFolder, config?.watchFolder) : null });
  }

  async function switchDeleting(on: boolean) {
    if (on) {
      const yes = await confirm(
        "No copy of your transmitted files will be stored in your Ferry Lane account once it has been successfully sent to your remote destination.",
        "Delete files after delivery?",
      );
      if (!yes) return;
      set({ deleteFromStorageAfterDelivery: true, reviewedDestinationFolder: null });
    } else set({ deleteFromStorageAfterDelivery: false });
  }

  async function save() {
    if (!config) return;
    setSaving(true);
    setError("");
    try {
      const saved = await saveCaptionConfig(session, {
        watchFolder: config.watchFolder,
        reviewedDestinationFolder: custom,
        deleteFromStorageAfterDelivery: deleting,
      });
      setConfig(saved.config);
    } catch (failure) {
      setError(failureText(failure, "Could not save processed files destination"));
    } finally {
      setSaving(false);
    }
  }

  return (
    <section class="sync-card" aria-labelledby="sync-processed-title">
      <h3 id="sync-processed-title">Processed Files Destination</h3>
      <p class="notice">
        Choose where finished files are stored on your server after processing. With remote sync off, captioned, renamed, converted, and
        metadata-stamped files move here when processing completes.
      </p>
      {loading ? <p class="notice" role="status">Loading…</p> : null}
      {config ? (
        <>
          <label class="sync-check">
            <input type="checkbox" role="switch" checked={custom !== null} disabled={saving || deleting} onChange={(e) => switchCustom(e.currentTarget.checked)} />
            Use custom processed files destination
          </label>
          <p class="notice">
            When off, remote sync uses the default <code>Sent/YYYY-MM-DD</code> archive.
          </p>
          {deleting ? <p class="notice">Unavailable while files are being deleted after delivery — there is nothing left to keep locally.</p> : null}
          {custom !== null && !deleting ? (
            <StorageFolderPicker
              session={session}
              value={custom}
              onChange={(path) => set({ reviewedDestinationFolder: path })}
              label="Processed files folder"
              help="Finished files move here after processing or a successful sync."
              footer=""
              hiddenNames={archiveNames}
              blockedPaths={[watchFolder]}
              blockedMessage="Processed files destination cannot match the watch folder — that would rescan forever"
              active={active}
            />
          ) : null}
          <label class="sync-check">
            <input
              type="checkbox"
              role="switch"
              aria-label="Delete files from storage after delivery"
              checked={deleting}
              disabled={saving}
              onChange={(e) => {
                const on = e.currentTarget.checked;
                // The switch follows the record, which changes only once the question is answered.
                e.currentTarget.checked = deleting;
                void switchDeleting(on);
              }}
            />
            Files deleted from storage after delivery
          </label>
          <p class="notice">
            {deleting
              ? "Files are removed from your Ferry Lane account as soon as every remote destination has taken them. They are not archived."
              : "When off, delivered files are archived instead of removed."}
          </p>
          <button type="button" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save processed files destination"}
          </button>
        </>
      ) : null}
      {error ? <p class="form-error" role="alert">{error}</p> : null}
    </section>
  );
}
