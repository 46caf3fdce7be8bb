// The main window's answers to events from the back end and the other windows: settings
// reloads, the tray, the status-bar panel's watch buttons, the photo editor the preview
// remembers, and the alerts for files the Finder drive announces or fails to relay and for
// a tethered camera that goes away, and the photos the camera delivers. Inside the desktop
// shell only.
import { effect } from "@preact/signals";
import { listen } from "../shell/ipc";
import { onWindowFileDrag, type WindowFileDrag } from "../shell/windowFileDrag";
import type { MainApp } from "./mainApp";
import type { SettingsModule } from "./settingsStore";
import { onTrayStop, syncTrayMenu } from "./statusBar/trayBridge";
import { createDownloadAlerts, relayFailedAlert } from "./transferAlerts";
import type { KeyValueStore } from "../shell/keyValueStore";
import { showQuotaNotice } from "../storage/quotaNotice";
import { lastSegment } from "../storage/renamePattern";
import { createTetherIngest, type TetherFile } from "../tether/ingest";
import { createIngestSequence } from "../tether/ingestSequence";
import { notifyCameraDisconnected } from "../tether/tetherNotices";

export interface MainEventsDeps {
  app: MainApp;
  settings: SettingsModule;
  // The shared store, which keeps the ingest sequence number.
  store: KeyValueStore;
  now?: () => number;
}

const field = (payload: unknown, key: string): unknown =>
  typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;

// The field's text, or "" when it is missing or blank.
function textField(payload: unknown, key: string): string {
  const value = field(payload, key);
  return typeof value === "string" && value.trim() !== "" ? value : "";
}

/** Follows `tether-camera` events; true for the event that ends a connection. */
export function createCameraWatch(): (payload: unknown) => boolean {
  // Before the first event the camera counts as not connected.
  let connected = false;
  return (payload) => {
    const now = field(payload, "connected") === true || field(payload, "state") === "ready";
    const lost = connected && !now;
    connected = now;
    return lost;
  };
}

type Handler = (payload: unknown) => unknown;

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : []);

function eventHandlers({ app, settings, store, now }: MainEventsDeps): [string, Handler][] {
  const loadSettings = () => settings.loadSettings();
  const downloads = createDownloadAlerts(loadSettings, now);
  const cameraLost = createCameraWatch();
  const ingest = createTetherIngest({ loadSettings, sequence: createIngestSequence(store), now });
  return [
    ["app-settings-changed", () => settings.loadSettings().then((record) => (app.settings.value = record))],
    ["status-bar-watch", (payload) => app.statusBarWatch((payload ?? {}) as { kind?: unknown; action?: unknown })],
    ["finder-assign-source", (payload) => app.assignSource(payload)],
    ["finder-file-arrived", (payload) => downloads.fileDownloadedAlert(textField(payload, "name"))],
    [
      "finder-watch-relay-failed",
      (payload) =>
        relayFailedAlert(textField(payload, "name") || "A file", textField(payload, "message") || "Could not send it to the folder on this Mac."),
    ],
    [
      "storage-limit",
      (payload) =>
        showQuotaNotice(textField(payload, "kind") === "download" ? "download" : "storage", textField(payload, "planKey") || null, textField(payload, "message") || undefined),
    ],
    ["finder-send-caption", (payload) => app.finderSendCaption(field(payload, "paths"))],
    ["tether-camera", (payload) => cameraLost(payload) && notifyCameraDisconnected(loadSettings)],
    [
      "tether-file-received",
      (payload) => {
        const path = textField(payload, "path");
        if (!path) return undefined;
        const file: TetherFile = { name: textField(payload, "name") || lastSegment(path), path, at: field(payload, "at") };
        return ingest(file).then(app.tether.received);
      },
    ],
    ["tether-shots-removed", (payload) => app.tether.removeShots(textList(field(payload, "paths")))],
    [
      "tether-remember-editor",
      (payload) => {
        const path = textField(payload, "path");
        return path ? app.saveSettings({ photoEditorPath: path }) : undefined;
      },
    ],
  ];
}

/** Hands the window's file drags to the folder drop; the paths do not change within a drag. */
export function followWindowFileDrags(app: Pick<MainApp, "dragOver" | "dragLeave" | "drop">): (drag: WindowFileDrag) => unknown {
  return (drag) => {
    if (drag.type === "enter") return app.dragOver(drag.paths);
    if (drag.type === "leave") return app.dragLeave();
    if (drag.type === "drop") return app.drop(drag.paths);
    return undefined;
  };
}

/** Starts listening; the returned function stops every listener and the tray updates. */
export async function listenMainWindowEvents(deps: MainEventsDeps): Promise<() => void> {
  const stops: (() => void)[] = [];
  const registered = eventHandlers(deps).map(async ([event, handler]) => {
    // A failed reload or alert is dropped: the next event tries again.
    const unlisten = await listen(event, (e) => void Promise.resolve(e.payload).then(handler).catch(() => undefined));
    stops.push(() => void unlisten());
  });
  const fileDrag = followWindowFileDrags(deps.app);
  stops.push(onWindowFileDrag((drag) => void Promise.resolve(fileDrag(drag)).catch(() => undefined)));
  registered.push(onTrayStop(() => void deps.app.stopAll()).then((stop) => void stops.push(stop)));
  await Promise.allSettled(registered);
  const { app } = deps;
  // The tray menu follows the window's state once start-up has finished.
  stops.push(
    effect(() => {
      if (!app.loading.value) void syncTrayMenu(app.traySummary.value);
    }),
  );
  return () => stops.forEach((stop) => stop());
}
