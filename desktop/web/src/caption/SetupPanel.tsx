// The Setup tab of the caption workspace: a working copy of the caption configuration, saved
// with "Save scan settings", and the watch-source panel whose folder choices are saved at once.
import { useEffect, useRef, useState } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { withCelebritySafeThreshold } from "./autoConfirm";
import { rescanPendingWithSettings, saveCaptionConfig, type CaptionConfigReply } from "./captionClient";
import {
  anyScanningToolActive,
  canUseSubGroups,
  needsTwoLibraryConfirm,
  needsTwoToolConfirm,
  sameAsWatchFolder,
  twoLibrariesText,
  twoLibrariesTitle,
  twoToolsText,
  twoToolsTitle,
  type Config,
  type PlanAccess,
} from "./configRules";
import { confirmDialog } from "./confirmDialog";
import { ActiveGroupPicker } from "./ActiveGroupPicker";
import { EditGroupDialog } from "./EditGroupDialog";
import { FieldChooser, type FieldOption } from "./FieldChooser";
import { loadFavouriteFields, saveFavouriteFields } from "../sync/favouriteFields";
import { defaultFavouriteFields, templateFieldOptions } from "../viewer/templateFields";
import { XmpTemplatesPanel } from "../viewer/XmpTemplatesPanel";
import { MetadataTemplatesSection, templatesOf } from "./MetadataTemplatesSection";
import { DetectionFilters, Libraries, ScanningTools } from "./setupSections";
import * as setup from "./setupPanelState";
import { WatchSourcePanel, type LocalFailure } from "./WatchSourcePanel";

export interface SetupPanelProps {
  session: Session;
  config: Config;
  planAccess: PlanAccess;
  scanSettings: Config | null;
  groups: Record<string, unknown>[];
  pendingCount: number;
  settings: AppSettings;
  localFileCount: number;
  lastLocalEvent: { name?: string } | null;
  failures: LocalFailure[];
  confirmedCloudFolder?: { id: number; folder: string } | null;
  onConfigSaved(reply: CaptionConfigReply): void;
  onRescanned(): Promise<unknown> | void;
  onWatchSource(source: "cloud" | "local"): void;
  onLocalFolder(folder: string): void;
  onLocalDestination(mode: "source" | "folder"): void;
  onLocalDestinationFolder(folder: string): void;
  onLibraryRefresh(): Promise<unknown> | void;
  onStartLocal(): void;
  onStopLocal(): void;
  onClearFailures(): void;
  /** The template field list and the account's favourite fields (the service's by default). */
  fieldCatalogue?: FieldCatalogue;
}

export interface FieldCatalogue {
  fields: readonly FieldOption[];
  defaults: readonly string[];
  loadFavourites(session: Session): Promise<string[]>;
  saveFavourites(session: Session, list: string[]): Promise<string[]>;
}

const serviceCatalogue: FieldCatalogue = {
  fields: templateFieldOptions,
  defaults: defaultFavouriteFields,
  loadFavourites: loadFavouriteFields,
  saveFavourites: saveFavouriteFields,
};

const failure = (error: unknown, fallback: string): string => (error instanceof Error && error.message) || fallback;
export const destinationMessage = "Destination folder must be different from the watch folder.";

const sourcesText = (scan: Config | null): string => {
  const sources = Array.isArray(scan?.sources) ? (scan.sources as unknown[]).map(String) : [];
  return (sources.length ? sources : ["Your face library", "Celebrity library"]).join(" · ");
};

export function SetupPanel(props: SetupPanelProps) {
  const [state, setState] = useState(() => setup.setupStateOf(props.config));
  const [busy, setBusy] = useState<"save" | "rescan" | null>(null);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [editing, setEditing] = useState<string | null>(null);
  const catalogue = props.fieldCatalogue ?? serviceCatalogue;
  const [favourites, setFavourites] = useState<readonly string[]>(catalogue.defaults);
  const [favouritesLoading, setFavouritesLoading] = useState(true);
  const current = useRef(state);
  current.current = state;
  const queue = useRef(setup.createActionQueue());
  const latest = useRef(props);
  latest.current = props;
  const update = (next: setup.SetupState) => {
    current.current = next;
    setState(next);
  };

  useEffect(() => update(setup.takeIncoming(current.current, props.config)), [props.config]);
  useEffect(() => {
    if (props.confirmedCloudFolder) update(setup.takeConfirmedCloudFolder(current.current, props.confirmedCloudFolder.folder));
  }, [props.confirmedCloudFolder?.id]);

  useEffect(() => {
    let current = true;
    setFavouritesLoading(true);
    void catalogue.loadFavourites(props.session).then(
      (list) => current && (setFavourites(list), setFavouritesLoading(false)),
      () => current && setFavouritesLoading(false),
    );
    return () => void (current = false);
  }, [props.session.serverUrl, props.session.username, catalogue]);

  const working = state.working;
  const textNumberAllowed = props.planAccess?.textNumberRecognition === true;
  const disabled = busy !== null;

  async function edit(patch: Config) {
    const before = current.current.working;
    if (needsTwoLibraryConfirm(before, patch) && !(await confirmDialog(twoLibrariesText, twoLibrariesTitle))) return;
    if (needsTwoToolConfirm(before, patch) && !(await confirmDialog(twoToolsText, twoToolsTitle))) return;
    setSuccess("");
    update(setup.editWorking(current.current, patch));
  }

  function saveFolders(change: setup.FolderChange) {
    const picked = setup.pickFolder(current.current, change);
    update(picked.state);
    setSuccess("");
    void queue.current(async () => {
      try {
        const reply = await saveCaptionConfig(latest.current.session, { ...picked.sent });
        const saved = setup.folderSaved(current.current, picked.sent, reply.config);
        if (!saved.applied) return;
        update(saved.state);
        latest.current.onConfigSaved(reply);
      } catch (e) {
        update(setup.folderSaveFailed(current.current, picked.sent, picked.before));
        setError(failure(e, "Could not save the watch folder"));
      }
    });
  }

  // The whole save; false when it stopped.
  async function saveScan(withText: boolean): Promise<boolean> {
    const copy = current.current.working;
    if (sameAsWatchFolder(copy.reviewedDestinationFolder, copy.watchFolder)) {
      setError(destinationMessage);
      return false;
    }
    const sent = setup.folderKeysOf(copy);
    const reply = await saveCaptionConfig(latest.current.session, withCelebritySafeThreshold(copy));
    const saved = setup.scanSaved(current.current, sent, reply.config);
    update(saved.state);
    latest.current.onConfigSaved({ ...reply, config: saved.merged });
    if (withText) setSuccess("Scan settings saved.");
    return true;
  }

  const save = () =>
    queue.current(async () => {
      setBusy("save");
      setError("");
      setSuccess("");
      try {
        await saveScan(true);
      } catch (e) {
        setError(failure(e, "Could not save settings"));
      } finally {
        setBusy(null);
      }
    });

  const rescan = () => {
    setBusy("rescan");
    setError("");
    setSuccess("");
    return queue.current(async () => {
      try {
        if (setup.scanChanged(current.current) && !(await saveScan(false))) return;
        const { rescanned, failed } = await rescanPendingWithSettings(latest.current.session);
        await latest.current.onRescanned();
        setSuccess(`Rescanned ${rescanned} pending ${rescanned === 1 ? "image" : "images"}${failed > 0 ? ` (${failed} failed)` : ""}`);
      } catch (e) {
        setError(failure(e, "Rescan failed"));
      } finally {
        setBusy(null);
      }
    });
  };

  const s = props.settings;
  const changed = setup.scanChanged(state);
  const pending = props.pendingCount;
  const unsaved = setup.unsavedChanges(state);
  const sameFolder = sameAsWatchFolder(working.reviewedDestinationFolder, working.watchFolder);
  const dest = typeof working.reviewedDestinationFolder === "string" && working.reviewedDestinationFolder ? working.reviewedDestinationFolder : null;
  const sectionProps = { config: working, edit: (patch: Config) => void edit(patch), disabled, textNumberAllowed };
  return (
    <div class="caption-setup">
      <h2>Setup</h2>
      <p class="caption-hint">Scan settings for uploads · {sourcesText(props.scanSettings)}</p>
      {!anyScanningToolActive(working, props.planAccess) ? (
        <p class="caption-warning" role="alert">
          No scanning tools are active — new uploads will not be captioned.
        </p>
      ) : null}
      {changed && pending > 0 ? (
        <div class="caption-notice" role="status">
          <span>
            Scan settings changed. {pending} pending {pending === 1 ? "image" : "images"} can be rescanned with the new settings.
          </span>
          <button type="button" disabled={disabled} onClick={() => void rescan()}>
            {busy === "rescan" ? "Rescanning…" : "Rescan pending"}
          </button>
        </div>
      ) : null}
      <WatchSourcePanel
        session={props.session}
        source={s.captionWatchSource}
        watchFolder={typeof working.watchFolder === "string" && working.watchFolder ? working.watchFolder : "/Storage"}
        storageDestination={dest}
        localFolder={s.localCaptionFolder}
        destinationMode={s.localCaptionDestination}
        destinationFolder={s.localCaptionDestinationFolder}
        watching={s.localCaptionWatching}
        fileCount={props.localFileCount}
        lastEvent={props.lastLocalEvent}
        failures={props.failures}
        busy={disabled}
        onSourceChange={props.onWatchSource}
        onStorageFolder={(folder) => saveFolders({ kind: "storage", folder })}
        onStorageDestination={(folder) => saveFolders({ kind: "destination", folder })}
        onLocalFolder={(folder) => {
          props.onLocalFolder(folder);
          saveFolders({ kind: "local" });
        }}
        onDestinationMode={props.onLocalDestination}
        onDestinationFolder={props.onLocalDestinationFolder}
        onClearFailures={props.onClearFailures}
        onStart={props.onStartLocal}
        onStop={props.onStopLocal}
      />
      <ScanningTools {...sectionProps} />
      <DetectionFilters {...sectionProps} />
      <Libraries {...sectionProps}>
        <div class="caption-field">
          <h4>Active sub-groups</h4>
          <ActiveGroupPicker
            groups={props.groups}
            activeIds={Array.isArray(working.activeGroupIds) ? (working.activeGroupIds as unknown[]).map(String) : []}
            onChange={(ids) => void edit({ activeGroupIds: ids })}
            disabled={disabled}
            canManage={canUseSubGroups(props.planAccess)}
            onEdit={setEditing}
          />
        </div>
      </Libraries>
      <MetadataTemplatesSection
        config={working}
        edit={(patch) => void edit(patch)}
        disabled={disabled}
        fieldTools={
          <FieldChooser
            fields={catalogue.fields}
            favourites={favourites}
            favouritesLoading={favouritesLoading}
            saveFavourites={async (list) => setFavourites(await catalogue.saveFavourites(props.session, list))}
            templates={templatesOf(working)}
            setTemplates={(list) => void edit({ fieldTemplates: list, activeTemplateFilename: null })}
            showError={(text) => (setSuccess(""), setError(text))}
            showSuccess={(text) => (setError(""), setSuccess(text))}
            disabled={disabled}
          />
        }
        templatesPanel={
          <XmpTemplatesPanel
            user={props.session}
            templates={templatesOf(working)}
            activeFile={typeof working.activeTemplateFilename === "string" && working.activeTemplateFilename ? working.activeTemplateFilename : null}
            onApply={(list, file) => void edit({ fieldTemplates: list, activeTemplateFilename: file })}
            onStatus={(text, failed) => (failed ? (setSuccess(""), setError(text)) : (setError(""), setSuccess(text)))}
          />
        }
      />
      {error ? (
        <p class="caption-error" role="alert">
          {error}
        </p>
      ) : null}
      {success ? (
        <p class="caption-success" role="status">
          {success}
        </p>
      ) : null}
      <button type="button" class="primary" disabled={disabled || !unsaved || sameFolder} onClick={() => void save()}>
        {busy === "save" ? "Saving…" : "Save scan settings"}
      </button>
      <EditGroupDialog
        session={props.session}
        groupId={editing}
        textNumberAllowed={textNumberAllowed}
        onClose={() => setEditing(null)}
        onSaved={() => latest.current.onLibraryRefresh()}
      />
    </div>
  );
}
