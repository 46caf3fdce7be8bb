// The "Watch folder" panel of the caption setup: where photos for captioning come from (a
// Storage folder or a folder on this Mac) and where captioned files go. It holds no settings:
// every choice goes to its owner's handlers.
import { invoke } from "../shell/ipc";
import type { Session } from "../app/session";
import { StorageFolderPicker } from "../storage/StorageFolderPicker";
import { defaultReviewedDestination, sameAsWatchFolder } from "./configRules";
import { canStartLocalWatch, destinationShown, insideLocalFolder, sameLocalFolder, watchingText } from "./watchSourceRules";
import { storagePathFromLocal } from "../viewer/storagePaths";

export interface LocalFailure {
  id: string;
  name?: string;
  message?: string;
  explanation?: string;
}

export interface WatchSourcePanelProps {
  session: Session;
  source: "cloud" | "local";
  watchFolder: string;
  storageDestination: string | null;
  localFolder: string;
  destinationMode: "source" | "folder";
  destinationFolder: string;
  watching: boolean;
  fileCount: number;
  lastEvent: { name?: string } | null;
  failures: LocalFailure[];
  busy: boolean;
  onSourceChange(source: "cloud" | "local"): void;
  onStorageFolder(folder: string): void;
  onStorageDestination(folder: string | null): void;
  onLocalFolder(folder: string): void;
  onDestinationMode(mode: "source" | "folder"): void;
  onDestinationFolder(folder: string): void;
  onClearFailures(): void;
  onStart(): void;
  onStop(): void;
}

export const localFolderWarning = "You've chosen a folder on this Mac. Only files added to that folder will be scanned.";

async function chooseFolder(title: string): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("dialog.open", { title, multiple: false, directory: true }).catch(() => null);
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof path === "string" && path ? path : null;
}

function Choice<T extends string>({ label, value, options, onChange, disabled }: { label: string; value: T; options: [T, string][]; onChange(value: T): void; disabled: boolean }) {
  return (
    <div class="caption-choice" role="radiogroup" aria-label={label}>
      {options.map(([v, text]) => (
        <button key={v} type="button" role="radio" aria-checked={value === v} class={value === v ? "chip selected" : "chip"} disabled={disabled} onClick={() => onChange(v)}>
          {text}
        </button>
      ))}
    </div>
  );
}

export function WatchSourcePanel(p: WatchSourcePanelProps) {
  const watch = p.watchFolder || "/Storage";
  const local = p.source === "local";

  async function pickWatchFolder() {
    const path = await chooseFolder("Choose watch folder");
    if (!path) return;
    const storage = storagePathFromLocal(path);
    if (storage) {
      p.onSourceChange("cloud");
      p.onStorageFolder(storage);
      return;
    }
    await invoke("dialog.message", { message: localFolderWarning, title: "Local folder", kind: "warning" }).catch(() => undefined);
    p.onSourceChange("local");
    p.onLocalFolder(path);
  }

  async function pickDestinationFolder() {
    const path = await chooseFolder("Choose destination folder");
    if (!path) return;
    p.onDestinationFolder(path);
    const storage = storagePathFromLocal(path);
    if (storage && storage !== p.watchFolder) p.onStorageDestination(storage);
  }

  const shownDestination = destinationShown(p.destinationFolder, p.storageDestination, storagePathFromLocal);
  const destinationIsWatch = sameLocalFolder(p.destinationFolder, p.localFolder);
  const canStart = canStartLocalWatch(p);
  return (
    <section class="caption-card watch-source" aria-labelledby="watch-source-heading">
      <h3 id="watch-source-heading">Watch folder</h3>
      <p class="caption-hint">Choose a folder in Finder. A Ferry Lane folder watches new uploads there.</p>
      <div class="caption-row">
        <span class="caption-field-label">Folder</span>
        <span class="caption-path">{(local ? p.localFolder : watch) || "No folder selected"}</span>
        <button type="button" class="secondary" disabled={p.busy} onClick={() => void pickWatchFolder()}>
          Choose folder
        </button>
      </div>
      <p class="caption-hint">{local ? "Folder on this Mac. Only files added here are scanned." : "Ferry Lane folder. New uploads in this folder are scanned."}</p>
      <h4>After captioning</h4>
      {local ? (
        <>
          <p class="caption-hint">Choose whether captioned originals stay in the watch folder or are moved once metadata is written.</p>
          <Choice
            label="Captioned file destination"
            value={p.destinationMode}
            options={[
              ["source", "Keep in watch folder"],
              ["folder", "Move to folder"],
            ]}
            onChange={p.onDestinationMode}
            disabled={p.busy}
          />
          {p.destinationMode === "folder" ? (
            <>
              <div class="caption-row">
                <span class="caption-field-label">Destination folder</span>
                <span class="caption-path">{shownDestination || "No folder selected"}</span>
                <button type="button" class="secondary" disabled={p.busy} onClick={() => void pickDestinationFolder()}>
                  Choose folder
                </button>
              </div>
              {destinationIsWatch ? (
                <p class="caption-error" role="alert">
                  Choose a different folder from the watch folder.
                </p>
              ) : insideLocalFolder(p.destinationFolder, p.localFolder) ? (
                <p class="caption-hint">This folder is inside the watch folder. Moved files will not be scanned again.</p>
              ) : shownDestination ? (
                <p class="caption-hint">After the caption is written, the original JPEG, PNG, or HEIF is moved here.</p>
              ) : null}
            </>
          ) : (
            <p class="caption-hint">Captioned files stay in the watch folder.</p>
          )}
        </>
      ) : (
        <>
          <p class="caption-hint">Choose where captioned files go in Storage once the caption workflow completes.</p>
          <Choice
            label="Captioned file destination"
            value={p.storageDestination ? "move" : "archive"}
            options={[
              ["archive", "Archive to Sent"],
              ["move", "Move to Storage folder"],
            ]}
            onChange={(v) => p.onStorageDestination(v === "archive" ? null : defaultReviewedDestination(p.storageDestination, p.watchFolder))}
            disabled={p.busy}
          />
          {p.storageDestination ? (
            <>
              <StorageFolderPicker
                session={p.session}
                value={p.storageDestination}
                onChange={(path) => path !== p.storageDestination && p.onStorageDestination(path)}
                label="Storage destination"
                help="Captioned files move here after they are applied."
                footer=""
                blockedPaths={[watch]}
                blockedMessage="Destination cannot match the watch folder — that would rescan forever."
              />
              {sameAsWatchFolder(p.storageDestination, p.watchFolder) ? (
                <p class="caption-error" role="alert">
                  Choose a different folder from the watch folder.
                </p>
              ) : (
                <p class="caption-hint">After captions are applied, files move into this folder instead of Sent/YYYY-MM-DD.</p>
              )}
            </>
          ) : (
            <p class="caption-hint">After captions are applied, files archive to Sent/YYYY-MM-DD unless a sync destination already takes them.</p>
          )}
        </>
      )}
      {local ? (
        <div class="caption-row">
          {p.watching ? (
            <button type="button" disabled={p.busy} onClick={p.onStop}>
              Stop watch
            </button>
          ) : (
            <button type="button" disabled={p.busy || !canStart} onClick={p.onStart}>
              Start watch
            </button>
          )}
          <span class="caption-status" role="status">
            {watchingText(p.watching, p.fileCount, p.lastEvent?.name ?? null)}
          </span>
        </div>
      ) : null}
      {local && p.failures.length > 0 ? (
        <div class="caption-failures">
          <div class="caption-row">
            <strong>Watch errors ({p.failures.length})</strong>
            <button type="button" class="secondary" onClick={p.onClearFailures}>
              Clear
            </button>
          </div>
          <ul>
            {p.failures.slice(0, 5).map((f) => (
              <li key={f.id}>
                <span>{f.name}</span> <span>{f.explanation || f.message}</span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
