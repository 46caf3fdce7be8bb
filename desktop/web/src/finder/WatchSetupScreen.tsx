// The "Watch Folder Setup" window: how long a Storage folder is watched, whether folders
// inside it count, where new files go on this Mac, and the download notifications.
import { useEffect, useState } from "preact/hooks";
import { FolderChooser } from "../storage/FolderChooser";
import { startWatching, watchFolderName, watchLengths, type NotificationSettings, type Relay, type WatchRequest, type WatchSetupDeps } from "./watchSetup";
import "./watchSetup.css";

export interface WatchSetupScreenDeps extends WatchSetupDeps {
  loadSettings(): Promise<NotificationSettings>;
  readRequest(): WatchRequest;
  /** Calls `handler` when the window is opened again for another folder; gives the stop. */
  onFolderChange(handler: () => void): () => void;
  chooseFolder?(title: string): Promise<string | null>;
  closeWindow(): void;
}

const closeAfterMs = 700;

const relayChoices: [Relay, string][] = [
  ["off", "Leave it in this folder"],
  ["copy", "Copy to folder"],
  ["move", "Move to folder"],
];

type Phase = "editing" | "saving" | "done";

function FolderCard({ request, change, chooseFolder }: { request: WatchRequest; change(patch: Partial<WatchRequest>): void; chooseFolder?: WatchSetupScreenDeps["chooseFolder"] }) {
  return (
    <section class="watch-setup-card" aria-labelledby="watch-setup-folder">
      <h2 id="watch-setup-folder">Watching this folder</h2>
      <p class="watch-setup-name">{watchFolderName(request.path)}</p>
      <p class="muted watch-setup-path">{request.path}</p>
      <label>
        Watch this folder for
        <select value={String(request.seconds)} onChange={(e) => change({ seconds: Number(e.currentTarget.value) })}>
          {watchLengths.map(([seconds, label]) => (
            <option key={seconds} value={String(seconds)}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <p class="muted">
        Indefinitely keeps watching until you choose Stop Watching This Folder. When the time ends, or you stop watching, new files no longer download or
        notify you.
      </p>
      <fieldset>
        <legend>Watch for files in</legend>
        <label>
          <input type="radio" name="nested" checked={request.nested} onChange={() => change({ nested: true })} /> This folder and folders inside it
        </label>
        <label>
          <input type="radio" name="nested" checked={!request.nested} onChange={() => change({ nested: false })} /> This folder only
        </label>
      </fieldset>
      <fieldset>
        <legend>When a new file arrives</legend>
        {relayChoices.map(([relay, label]) => (
          <label key={relay}>
            <input type="radio" name="relay" checked={request.relay === relay} onChange={() => change({ relay })} /> {label}
          </label>
        ))}
      </fieldset>
      {request.relay === "off" ? (
        <p class="muted">New files stay in this folder.</p>
      ) : (
        <FolderChooser
          value={request.relayFolder}
          onChange={(relayFolder) => relayFolder.trim() && change({ relayFolder })}
          label="Folder on this Mac"
          dialogTitle="Choose a folder on this Mac"
          chooseFolder={chooseFolder}
        />
      )}
    </section>
  );
}

function NotificationsCard({ value, change }: { value: NotificationSettings; change(patch: Partial<NotificationSettings>): void }) {
  return (
    <section class="watch-setup-card" aria-labelledby="watch-setup-notifications">
      <h2 id="watch-setup-notifications">Notifications</h2>
      <p class="muted">Sound and alerts apply to downloads only. Successful uploads stay silent.</p>
      <label class="watch-setup-check">
        <input type="checkbox" checked={value.playSound} onChange={(e) => change({ playSound: e.currentTarget.checked })} /> Play sound when a file is downloaded
      </label>
      <label class="watch-setup-check">
        <input type="checkbox" checked={value.showAlerts} onChange={(e) => change({ showAlerts: e.currentTarget.checked })} /> Show alert when a file is downloaded
      </label>
      <label>
        Download alert sleep (minutes)
        <input
          type="number"
          min={0}
          max={1440}
          step={1}
          value={value.downloadAlertSleepMinutes}
          onInput={(e) => change({ downloadAlertSleepMinutes: e.currentTarget.valueAsNumber })}
        />
      </label>
      <p class="muted">
        Only sound/alert again after this many minutes since the previous download. Use 0 to alert on every download. Example: 5 means a burst of files only
        notifies once until 5 quiet minutes pass.
      </p>
      <label class="watch-setup-check">
        <input type="checkbox" checked={value.alertOnUploadErrors} onChange={(e) => change({ alertOnUploadErrors: e.currentTarget.checked })} /> Show alert when
        an upload fails
      </label>
    </section>
  );
}

export function WatchSetupScreen({ deps }: { deps: WatchSetupScreenDeps }) {
  const [request, setRequest] = useState(() => deps.readRequest());
  const [notifications, setNotifications] = useState<NotificationSettings | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [phase, setPhase] = useState<Phase>("editing");
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");

  useEffect(() => {
    deps.loadSettings().then(
      (loaded) => setNotifications({ playSound: loaded.playSound, showAlerts: loaded.showAlerts, downloadAlertSleepMinutes: loaded.downloadAlertSleepMinutes, alertOnUploadErrors: loaded.alertOnUploadErrors }),
      () => setLoadFailed(true),
    );
    return deps.onFolderChange(() => {
      setRequest(deps.readRequest());
      setError("");
      setMessage("");
    });
  }, []);

  const change = (patch: Partial<WatchRequest>) => {
    setRequest((current) => ({ ...current, ...patch }));
    if (patch.relayFolder) setError("");
  };

  async function start() {
    if (!notifications) return;
    setError("");
    setPhase("saving");
    try {
      setMessage(await startWatching(deps, request, notifications));
      setPhase("done");
      setTimeout(() => deps.closeWindow(), closeAfterMs);
    } catch (failure) {
      setError((failure as Error).message);
      setPhase("editing");
    }
  }

  if (!notifications)
    return (
      <main class="watch-setup">
        <p role="status">{loadFailed ? "Could not load notification settings." : "Opening notifications\u2026"}</p>
      </main>
    );
  return (
    <main class="watch-setup">
      <h1 tabIndex={-1} data-window-heading>
        Watch Folder Setup
      </h1>
      {request.path ? <FolderCard request={request} change={change} chooseFolder={deps.chooseFolder} /> : null}
      <NotificationsCard value={notifications} change={(patch) => setNotifications({ ...notifications, ...patch })} />
      <p role="alert" class="form-error">
        {error}
      </p>
      <p role="status" class="notice">
        {message}
      </p>
      <div class="row">
        <button type="button" class="primary" disabled={phase !== "editing"} onClick={() => void start()}>
          {phase === "saving" ? "Starting\u2026" : phase === "done" ? "Watching" : "Start Watching For New Files"}
        </button>
      </div>
    </main>
  );
}
