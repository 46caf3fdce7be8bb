// The watch workspace's activity view: one card per running watch with this session's counts
// and last file, the failure list, and the owner's edit and stop actions. It only shows what
// the main screen counts.
import type { ComponentChildren } from "preact";
import type { AppSettings } from "../app/appSettings";
import { isUploadFailure, type WatchFailure } from "./watchFailure";
import "./activityMonitor.css";

export interface LastFile {
  name: string;
  at: number;
}

export type MonitorSettings = Pick<
  AppSettings,
  | "watching"
  | "watchFolder"
  | "localFolder"
  | "downloadMoveAfter"
  | "downloadMoveFolder"
  | "uploading"
  | "uploadLocalFolder"
  | "uploadRemoteFolder"
  | "tethering"
  | "tetherMode"
  | "tetherPort"
  | "tetherFolder"
>;

export interface ActivityMonitorProps {
  settings: MonitorSettings;
  /** The account's sync watch folder ("/Storage/…"). */
  syncWatchFolder: string;
  downloadCount: number;
  uploadCount: number;
  tetherCount: number;
  /** Files in the remote watch folder and in the local upload folder at the last poll. */
  remoteCount: number;
  localCount: number;
  lastDownload: LastFile | null;
  lastUpload: LastFile | null;
  lastTether: LastFile | null;
  failures: readonly WatchFailure[];
  onClearFailures(): void;
  onStopAll(): void;
  onEditSettings(): void;
}

const localTime = (at: number): string => new Date(at).toLocaleString();
const withoutTrailingSlash = (path: string): string => path.replace(/\/+$/, "") || "/";

/** "Sync Watch Folder (…)" when the upload goes to the account's sync watch folder, else the folder. */
export function uploadTargetText(uploadFolder: string, syncWatchFolder: string): string {
  const folder = withoutTrailingSlash(uploadFolder);
  if (folder === "/" || folder === withoutTrailingSlash(syncWatchFolder)) return `Sync Watch Folder (${syncWatchFolder})`;
  return uploadFolder;
}

export function tetherModeText(mode: MonitorSettings["tetherMode"]): string {
  if (mode === "direct_ethernet") return "Direct Ethernet (no switch)";
  if (mode === "usb") return "USB cable";
  return "Wi-Fi or Ethernet network";
}

export function failuresTitle(failures: readonly WatchFailure[]): string {
  const uploads = failures.filter(isUploadFailure).length;
  const downloads = failures.length - uploads;
  const split = uploads > 0 && downloads > 0 ? ` \u00b7 ${downloads} download / ${uploads} upload` : "";
  return `Failures (${failures.length}${split})`;
}

function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="monitor-field">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

interface WatchCardProps {
  title: string;
  count: number;
  countLabel: string;
  fields: ComponentChildren;
  note?: string;
  last: LastFile | null;
  lastLabel: string;
}

function WatchCard({ title, count, countLabel, fields, note, last, lastLabel }: WatchCardProps) {
  return (
    <section class="monitor-card" aria-label={title}>
      <h3>{title}</h3>
      <dl>{fields}</dl>
      <p class="monitor-count">
        <strong>{count}</strong> <span>{countLabel}</span>
      </p>
      {note ? <p class="muted">{note}</p> : null}
      {last ? (
        <p class="monitor-last">
          {lastLabel}
          {last.name} <span class="muted">{localTime(last.at)}</span>
        </p>
      ) : null}
    </section>
  );
}

function FailureItem({ failure }: { failure: WatchFailure }) {
  const kind = isUploadFailure(failure) ? "Upload" : "Download";
  const heading = failure.code !== null ? `${failure.code} ${failure.title}` : failure.title;
  return (
    <li class="monitor-failure">
      <p class="monitor-failure-name">
        <strong>
          {kind} {"\u00b7"} {failure.name}
        </strong>{" "}
        <span class="muted">{localTime(failure.at)}</span>
      </p>
      {failure.path && failure.path !== failure.name ? <p class="muted monitor-failure-path">{failure.path}</p> : null}
      <p class="monitor-failure-title">{heading}</p>
      <p class="muted">{failure.explanation}</p>
    </li>
  );
}

function FailuresCard({ failures, onClear }: { failures: readonly WatchFailure[]; onClear(): void }) {
  const title = failuresTitle(failures);
  return (
    <section class="monitor-card monitor-failures" aria-label={title}>
      <div class="monitor-card-head">
        <h3>{title}</h3>
        <button type="button" class="secondary" onClick={onClear}>
          Clear
        </button>
      </div>
      <ul>
        {failures.map((failure) => (
          <FailureItem key={failure.id} failure={failure} />
        ))}
      </ul>
    </section>
  );
}

export function ActivityMonitor(props: ActivityMonitorProps) {
  const { settings } = props;
  return (
    <div class="activity-monitor">
      {settings.watching ? (
        <WatchCard
          title="Auto-Download from Ferry Lane"
          fields={
            <>
              <Field label="Remote:">{settings.watchFolder}</Field>
              <Field label="Local:">{settings.localFolder}</Field>
              {settings.downloadMoveAfter ? <Field label="Then move to:">{settings.downloadMoveFolder}</Field> : null}
            </>
          }
          count={props.downloadCount}
          countLabel="Files downloaded this session"
          note={`${props.remoteCount} file(s) currently in remote watch folder`}
          last={props.lastDownload}
          lastLabel="Last download: "
        />
      ) : null}
      {settings.uploading ? (
        <WatchCard
          title="Auto-Upload to Ferry Lane"
          fields={
            <>
              <Field label="Local:">{settings.uploadLocalFolder}</Field>
              <Field label="Remote:">{uploadTargetText(settings.uploadRemoteFolder, props.syncWatchFolder)}</Field>
            </>
          }
          count={props.uploadCount}
          countLabel="Files uploaded this session"
          note={`${props.localCount} file(s) currently in local upload folder`}
          last={props.lastUpload}
          lastLabel="Last upload: "
        />
      ) : null}
      {settings.tethering ? (
        <WatchCard
          title="Tether Camera"
          fields={
            <>
              <Field label="Mode:">{tetherModeText(settings.tetherMode)}</Field>
              {settings.tetherMode !== "usb" ? <Field label="Host port:">{settings.tetherPort}</Field> : null}
              <Field label="Folder:">{settings.tetherFolder}</Field>
            </>
          }
          count={props.tetherCount}
          countLabel="Photos received from the camera this session"
          last={props.lastTether}
          lastLabel="Last file: "
        />
      ) : null}
      {props.failures.length > 0 ? <FailuresCard failures={props.failures} onClear={props.onClearFailures} /> : null}
      <div class="row monitor-actions">
        <button type="button" class="secondary" onClick={props.onEditSettings}>
          Edit settings
        </button>
        <button type="button" class="primary" onClick={props.onStopAll}>
          Stop all watching
        </button>
      </div>
    </div>
  );
}
