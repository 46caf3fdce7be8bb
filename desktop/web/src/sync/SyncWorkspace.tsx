// The "Sync" workspace of the main window: whether the account's sync runs, its source, the
// processed-files destination, the remote destinations, rename and conversion, and the logs.
import { failureText } from "../app/failureText";
import { useEffect, useState } from "preact/hooks";
import * as build from "../generated/settings";
import type { AppSettings } from "../app/appSettings";
import type { Features, Session } from "../app/session";
import { openExternalLink } from "../app/externalLink";
import { confirmDialog } from "../caption/confirmDialog";
import { ConversionCard } from "./ConversionCard";
import { isEnabled } from "./destinationRules";
import { ProcessedFilesCard } from "./ProcessedFilesCard";
import { RemoteDestinationsCard } from "./RemoteDestinationsCard";
import { RenameCard } from "./RenameCard";
import { SyncLogsCard } from "./SyncLogsCard";
import { SyncSourceCard } from "./SyncSourceCard";
import { deleteSyncDestination, toggleSyncDestination, type SyncDestination } from "./syncDestinations";
import { toggleSyncPause } from "./syncControl";
import { syncWebPageUrl } from "./syncNames";
import { useSyncAccount } from "./useSyncAccount";
import "./sync.css";

export type SyncSettings = Pick<AppSettings, "renameAfterCaption" | "localSyncFolder" | "localSyncWatching" | "localSyncRemoteFolder">;

export interface SyncWorkspaceProps {
  features: Features | undefined;
  session: Session;
  displayName: string;
  active: boolean;
  settings: SyncSettings;
  saveSettings(patch: Partial<SyncSettings>): Promise<unknown>;
  /** The folder the Finder's assign-source action saved, or null. */
  confirmedSource: string | null;
  /** Why the Finder's last assign action failed, or null. */
  sourceError?: string | null;
  storagePathFromLocal(path: string): string | null;
}

const openSyncWeb = () => void openExternalLink(syncWebPageUrl()).catch(() => undefined);

function Unavailable() {
  return (
    <div class="sync-workspace">
      <h2>Sync</h2>
      <p>
        Sync isn’t available for this account yet. If you use Sync on the website, try signing out and back in. Otherwise upgrade on {build.websiteUrl}.
      </p>
      <button type="button" onClick={openSyncWeb}>
        Open Sync on the web
      </button>
    </div>
  );
}

export function SyncWorkspace(props: SyncWorkspaceProps) {
  const hasSync = props.features?.sync === true;
  if (!hasSync) return <Unavailable />;
  return <SyncScreen {...props} />;
}

function SyncScreen(props: SyncWorkspaceProps) {
  const { session, active, settings } = props;
  const sync = useSyncAccount({ session, enabled: active, local: settings, saveSettings: props.saveSettings });
  const { account } = sync;
  const [marker, setMarker] = useState<string | null>(null);

  useEffect(() => {
    if (props.confirmedSource) sync.confirm(props.confirmedSource);
  }, [props.confirmedSource]);

  async function act(next: string, step: () => Promise<void>, fallback: string) {
    setMarker(next);
    try {
      await step();
    } catch (failure) {
      sync.setError(failureText(failure, fallback));
    } finally {
      setMarker(null);
      void sync.reload();
    }
  }

  const pause = () => act("pause", async () => sync.setPaused((await toggleSyncPause(session)).sync_paused), "Pause toggle failed");

  function toggle(destination: SyncDestination) {
    if (destination.config_error) return sync.setError("This destination needs reconfiguration on the website before it can be enabled.");
    void act(`toggle:${destination.id}`, async () => void (await toggleSyncDestination(session, destination.id, !isEnabled(destination))), "Toggle failed");
  }

  async function remove(destination: SyncDestination) {
    if (!(await confirmDialog(`Delete destination “${destination.nickname}”?`))) return;
    void act(`delete:${destination.id}`, () => deleteSyncDestination(session, destination.id), "Delete failed");
  }

  const rowBusy = marker !== null && (marker.startsWith("toggle:") || marker.startsWith("delete:"));
  const syncActive = account.destinations.some(isEnabled);
  return (
    <div class="sync-workspace">
      <div class="sync-heading">
        <h2>Sync</h2>
        <button type="button" disabled={marker !== null} onClick={() => void pause()}>
          {marker === "pause" ? "Updating…" : account.paused ? "Resume sync" : "Pause sync"}
        </button>
        <button type="button" class="secondary" onClick={openSyncWeb}>
          Open Sync on the web
        </button>
      </div>
      <p class="sync-status-line">
        Signed in as <strong>{props.displayName}</strong> · Account: {account.paused ? "Paused" : "Active"}
        {account.status?.state ? ` · Job: ${account.status.state}` : ""}
      </p>
      {account.planNote ? <p class="notice">{account.planNote}</p> : null}
      {props.confirmedSource ? <p class="sync-info">{props.confirmedSource} is the sync source. Change it, or the other sync options, below.</p> : null}
      {props.sourceError ? <p class="form-error" role="alert">{props.sourceError}</p> : null}
      {account.error ? <p class="form-error" role="alert">{account.error}</p> : null}
      <div class="sync-columns">
        <div class="sync-column">
          <SyncSourceCard
            session={session}
            active={active}
            paused={account.paused}
            multipleSources={account.multipleSources}
            savedFolder={account.savedFolder}
            selectedFolder={account.selectedFolder}
            local={settings}
            storagePathFromLocal={props.storagePathFromLocal}
            saveSettings={props.saveSettings}
            onPick={sync.pick}
            onSaved={(folder) => (sync.confirm(folder), void sync.reload())}
          />
          <RenameCard session={session} renameAfterCaption={settings.renameAfterCaption} saveRenameAfterCaption={(value) => props.saveSettings({ renameAfterCaption: value })} />
          <ConversionCard session={session} syncActive={syncActive} />
        </div>
        <div class="sync-column">
          <ProcessedFilesCard session={session} active={active} />
          <RemoteDestinationsCard
            session={session}
            active={active}
            loading={account.loading}
            destinations={account.destinations}
            multipleSources={account.multipleSources}
            watchFolder={account.savedFolder}
            busy={rowBusy}
            reload={() => void sync.reload()}
            onToggle={toggle}
            onDelete={(d) => void remove(d)}
          />
          <SyncLogsCard session={session} active={active} />
        </div>
      </div>
    </div>
  );
}
