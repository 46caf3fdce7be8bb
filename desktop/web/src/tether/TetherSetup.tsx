// The Tethering page's "Configure" tab: the connection mode, the values to enter in the
// camera, the destination folder, the notification switches and the start and stop button.
// It edits a working copy of the settings; the main window starts and stops the server.
import { useEffect, useRef, useState } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import { confirmDialog } from "../app/desktopServices";
import { FolderChooser } from "../storage/FolderChooser";
import { IngestRenameSection } from "./IngestRenameSection";
import { CameraValuesCard, ModeBlock, type CopyValue } from "./TetherConnection";
import {
  banner,
  chooseEthernetPort,
  directHostIp,
  pillLabel,
  readiness,
  shownMode,
  takeStored,
  type TetherMode,
} from "./setupView";
import type { LastTether } from "./tetherSession";
import { useTetherPolling } from "./useTetherPolling";
import "./tether.css";

export interface TetherSetupProps {
  settings: AppSettings;
  active: boolean;
  tetherCount: number;
  lastTether: LastTether | null;
  onSave(patch: Partial<AppSettings>): Promise<void>;
  onStartTether(settings: AppSettings): Promise<void>;
  onStopTether(): Promise<void>;
  // The system's dialog and clipboard; tests give their own.
  confirm?: (message: string) => Promise<boolean>;
  writeClipboard?: (text: string) => Promise<void>;
}

export const directEthernetQuestion =
  "macOS will ask for your Mac password once, so this app can set the Ethernet address. After that, starting tether again will not ask. Use the password you enter to unlock this Mac. Wi-Fi stays on for the internet.";

const askDirectEthernet = (message: string): Promise<boolean> =>
  confirmDialog(message, { title: "Direct Ethernet", kind: "warning", okLabel: "Continue", cancelLabel: "Cancel" }).catch(() => false);

function systemClipboard(text: string): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard?.writeText) return Promise.reject(new Error("Clipboard is not available"));
  return clipboard.writeText(text);
}

const copiedForMs = 1600;

const explanations: Record<TetherMode, string> = {
  same_network:
    "Put the camera on the same network as this Mac (venue Wi-Fi, a hotspot, or a switch). Enter the matching host IP in the camera FTP settings.",
  usb: "Plug the camera into this Mac with a USB cable. If the camera asks, choose PC or PTP. Photos taken before this tether stay on the card. Photos taken after you start, including while the cable is unplugged, are copied when the camera reconnects.",
  direct_ethernet:
    "Plug an Ethernet cable from the camera into this Mac — no switch needed. Starting tether sets this Mac to " +
    directHostIp +
    " without a gateway, so Wi-Fi keeps the internet. The camera can use automatic IP if it finds the host below. If it cannot, set the camera to the manual values — each box is already three digits.",
};

const modes: [TetherMode, string][] = [
  ["same_network", "Wi-Fi or Ethernet"],
  ["direct_ethernet", "Direct Ethernet"],
  ["usb", "USB"],
];

const notificationSwitches: [keyof AppSettings, string][] = [
  ["tetherPlaySound", "Play a sound when a photo arrives"],
  ["tetherShowAlert", "Show an alert when a photo arrives"],
  ["tetherDisconnectSound", "Play a sound if the camera disconnects"],
  ["tetherDisconnectAlert", "Show an alert if the camera disconnects"],
  ["tetherFollowLatest", "Always show the newest photo"],
];

const failureText = (error: unknown, fallback: string): string => {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.trim() || fallback;
};

export function startProblem(working: AppSettings, mode: TetherMode, destination: string): string | null {
  if (!destination) return "Choose a folder to save photos from the camera";
  if (mode !== "usb" && !working.tetherUsername.trim()) return "Enter an FTP username for the camera";
  if (mode !== "usb" && !working.tetherPassword) return "Enter an FTP password for the camera";
  if (mode === "direct_ethernet" && !working.tetherEthernetService.trim()) return "Choose the Ethernet port the camera is plugged into";
  return null;
}

export function TetherSetup(props: TetherSetupProps) {
  const { settings } = props;
  const [working, setWorking] = useState<AppSettings>(settings);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const tethering = settings.tethering;
  const mode = shownMode(working.tetherMode);
  const { interfaces, status } = useTetherPolling(props.active, tethering, mode);
  const { port: chosenPort, adopt } = chooseEthernetPort(interfaces, working.tetherEthernetService);
  const ready = readiness(status);

  // Stored changes arrive; the connection fields keep what the user is typing.
  useEffect(() => setWorking((current) => takeStored(current, settings)), [settings]);
  // The saved port is gone: the first listed one is used, without saving it.
  useEffect(() => {
    if (adopt !== null) setWorking((current) => ({ ...current, tetherEthernetService: adopt }));
  }, [adopt]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const patch = (change: Partial<AppSettings>) => setWorking((current) => ({ ...current, ...change }));
  const savePatch = (change: Partial<AppSettings>) => {
    patch(change);
    void props.onSave(change).catch(() => undefined);
  };

  const copy: CopyValue = (label, text) => {
    void (props.writeClipboard ?? systemClipboard)(text).then(
      () => {
        setCopied(label);
        clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(null), copiedForMs);
      },
      () => undefined,
    );
  };

  // Start and stop: busy meanwhile, the error cleared, a failure shown by its text.
  async function whileBusy(action: () => Promise<void>, fallback: string): Promise<void> {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure, fallback));
    } finally {
      setBusy(false);
    }
  }

  async function start(): Promise<void> {
    if (mode === "direct_ethernet" && chosenPort?.ipv4 !== directHostIp) {
      if (!(await (props.confirm ?? askDirectEthernet)(directEthernetQuestion))) return;
    }
    const destination = working.tetherFolder.trim() || working.localFolder.trim();
    const problem = startProblem(working, mode, destination);
    if (problem) return setError(problem);
    const next: AppSettings = { ...working, tetherFolder: destination, tethering: true };
    await whileBusy(async () => {
      await props.onSave(next);
      await props.onStartTether(next);
    }, "Failed to start camera tether");
  }

  const stop = () => whileBusy(props.onStopTether, "Failed to stop camera tether");

  const shown = banner(ready, status?.cameraName ?? null, mode);
  return (
    <div class="tether-setup">
      {tethering ? (
        <div class={`tether-banner ${ready}`} role="status">
          <strong>{shown.headline}</strong> <span>{shown.sentence}</span>
        </div>
      ) : null}
      <div class="tether-columns">
        <div class="tether-column">
          <h3>
            Tether Camera <span class={`pill ${tethering ? ready : "stopped"}`}>{pillLabel(tethering, ready)}</span>
          </h3>
          <p class="muted">
            {mode === "usb"
              ? "Plug the camera into this Mac with a USB cable. Photos taken after you start tether are saved in the destination folder."
              : "Start a local FTP server on this Mac. Point the camera at the host, port, and login."}
          </p>
          {tethering ? (
            <div class="tether-activity" data-tether-activity="">
              <span class="tether-count">{props.tetherCount}</span>
              <span>Photos received from the camera this session</span>
              {props.lastTether ? (
                <span class="tether-last">
                  Last file: <strong>{props.lastTether.name}</strong> {new Date(props.lastTether.at).toLocaleString()}
                </span>
              ) : null}
            </div>
          ) : null}
          <h3>Connection</h3>
          <div class="tether-modes" role="radiogroup" aria-label="Tether connection">
            {modes.map(([id, label]) => (
              <label key={id} class={`mode${mode === id ? " current" : ""}`}>
                <input type="radio" name="tether-mode" checked={mode === id} disabled={tethering} onChange={() => patch({ tetherMode: id })} />
                {label}
              </label>
            ))}
          </div>
          <p class="muted">{explanations[mode]}</p>
          <ModeBlock
            mode={mode}
            tethering={tethering}
            working={working}
            interfaces={interfaces}
            status={status}
            chosenPort={chosenPort}
            onPatch={patch}
            onSavePatch={savePatch}
            onCopy={copy}
          />
          <h3>Notifications</h3>
          <p class="muted">Alerts are off until you turn them on.</p>
          {notificationSwitches.map(([key, label]) => (
            <label key={key} class="check">
              <input type="checkbox" checked={Boolean(working[key])} onChange={(e) => savePatch({ [key]: e.currentTarget.checked })} />
              {label}
            </label>
          ))}
          <button type="button" class="tether-toggle" disabled={busy} onClick={() => void (tethering ? stop() : start())}>
            {busy ? "Please wait…" : tethering ? "Stop tethering" : "Start tethering"}
          </button>
        </div>
        <div class="tether-column">
          <h3>Destination</h3>
          <p class="muted">Photos from the camera are saved in this folder on this Mac.</p>
          <FolderChooser
            value={working.tetherFolder}
            label="Save photos to"
            dialogTitle="Choose tether destination folder"
            onChange={(path) => patch({ tetherFolder: path })}
          />
          {mode === "usb" ? (
            <p class="muted">The camera does not use FTP for a USB connection. New photos are copied into the folder above.</p>
          ) : (
            <CameraValuesCard
              mode={mode}
              tethering={tethering}
              working={working}
              interfaces={interfaces}
              status={status}
              onPatch={patch}
              onCopy={copy}
              copied={copied}
            />
          )}
          <IngestRenameSection settings={working} onSave={savePatch} />
        </div>
      </div>
      {mode === "direct_ethernet" && !tethering && chosenPort?.ipv4 !== directHostIp ? (
        <p class="muted">
          The first start asks for your Mac password once, so this app can set the Ethernet address. Later starts reuse that address and should not ask again.
        </p>
      ) : null}
      {error ? (
        <p class="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
