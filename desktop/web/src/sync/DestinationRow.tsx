// One destination of the list: its mark, name and folders, its switch, "Edit" and "Delete".
import * as build from "../generated/settings";
import { hasConfigError, isEnabled, isLive, typeLabel } from "./destinationRules";
import type { SyncDestination } from "./syncDestinations";

const brandMarks: Record<string, string> = {
  dropbox: build.brandMarkDropbox,
  box: build.brandMarkBox,
  googledrive: build.brandMarkGoogleDrive,
};

export function DestinationIcon({ type }: { type: string }) {
  const label = typeLabel(type);
  const mark = brandMarks[type];
  if (mark) return <img class="sync-icon" src={mark} alt="" title={label} width={20} height={20} />;
  const known = ["ftp", "sftp", "email"].includes(type);
  return (
    <span class={`sync-icon${known ? "" : " muted"}`} title={label} aria-hidden="true">
      {type === "email" ? "✉" : "▤"}
    </span>
  );
}

export interface DestinationRowProps {
  destination: SyncDestination;
  multipleSources: boolean;
  /** True while any toggle or delete runs: every row's controls wait. */
  busy: boolean;
  onToggle(destination: SyncDestination): void;
  onEdit(destination: SyncDestination): void;
  onDelete(destination: SyncDestination): void;
}

export function destinationLine(destination: SyncDestination, multipleSources: boolean): string {
  let line = typeLabel(destination.type);
  if (multipleSources && destination.type !== "email" && destination.source_folder) line += ` · From ${destination.source_folder}`;
  if (destination.remote_folder) line += ` · ${destination.remote_folder}`;
  return line;
}

export function DestinationRow({ destination, multipleSources, busy, onToggle, onEdit, onDelete }: DestinationRowProps) {
  const broken = hasConfigError(destination);
  const live = isLive(destination);
  return (
    <li class={`sync-destination${live ? "" : " dimmed"}`}>
      <DestinationIcon type={destination.type} />
      <div class="sync-destination-text">
        <strong>{destination.nickname}</strong>
        <span class="notice">{destinationLine(destination, multipleSources)}</span>
        {broken ? <span class="form-error">Needs reconfiguration on web</span> : null}
      </div>
      <label class="sync-switch">
        <input
          type="checkbox"
          role="switch"
          checked={live}
          aria-label={`${isEnabled(destination) ? "Disable" : "Enable"} ${destination.nickname}`}
          disabled={busy || broken}
          onChange={(e) => {
            // The switch shows the service's state; the reload after the call moves it.
            e.currentTarget.checked = live;
            onToggle(destination);
          }}
        />
      </label>
      <button type="button" class="secondary" disabled={busy} onClick={() => onEdit(destination)}>
        Edit
      </button>
      <button type="button" class="secondary" disabled={busy} onClick={() => onDelete(destination)}>
        Delete
      </button>
    </li>
  );
}
