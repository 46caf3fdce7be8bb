// Short alerts (shown in the status-bar panel by the back end) and the notification sound,
// raised by the watch-folder workers, the Finder drive and tethering. Every failure of the
// two commands is dropped: an alert is never worth an error of its own.
import type { AppSettings } from "./appSettings";
import { invoke } from "../shell/ipc";

export function statusAlert(title: string, body: string): Promise<void> {
  return invoke("present_status_alert", { title, body }).then(
    () => undefined,
    () => undefined,
  );
}

export function notificationSound(): Promise<void> {
  return invoke("play_notification_sound").then(
    () => undefined,
    () => undefined,
  );
}

export type AlertSettings = Pick<
  AppSettings,
  | "playSound"
  | "showAlerts"
  | "downloadAlertSleepMinutes"
  | "alertOnUploadErrors"
  | "tetherPlaySound"
  | "tetherShowAlert"
  | "tetherDisconnectSound"
  | "tetherDisconnectAlert"
>;

// Even without a sleep setting, a burst of Finder arrivals gives one alert per 3 seconds.
const minimumDownloadGapMs = 3000;

export interface DownloadAlerts {
  fileDownloadedAlert(name: string): Promise<void>;
}

/** Alerts for files the Finder drive announces, spaced by the download alert sleep setting. */
export function createDownloadAlerts(loadSettings: () => Promise<AlertSettings>, now: () => number = Date.now): DownloadAlerts {
  let last: number | null = null;
  return {
    async fileDownloadedAlert(name) {
      const settings = await loadSettings();
      const minutes = settings.downloadAlertSleepMinutes;
      const gap = Number.isFinite(minutes) && minutes > 0 ? minutes * 60_000 : 0;
      const at = now();
      if (last !== null && at - last < Math.max(gap, minimumDownloadGapMs)) return;
      if (!settings.playSound && !settings.showAlerts) return;
      last = at;
      const pending: Promise<void>[] = [];
      if (settings.playSound) pending.push(notificationSound());
      if (settings.showAlerts) pending.push(statusAlert("File downloaded", name));
      await Promise.all(pending);
    },
  };
}

export async function photoReceivedAlert(name: string, settings: AlertSettings): Promise<void> {
  const pending: Promise<void>[] = [];
  if (settings.tetherPlaySound) pending.push(notificationSound());
  if (settings.tetherShowAlert) pending.push(statusAlert("Photo received", name));
  await Promise.all(pending);
}

export async function cameraDisconnectedAlert(settings: AlertSettings): Promise<void> {
  const pending: Promise<void>[] = [];
  if (settings.tetherDisconnectSound) pending.push(notificationSound());
  if (settings.tetherDisconnectAlert) pending.push(statusAlert("Camera disconnected", "The tethered camera is no longer connected."));
  await Promise.all(pending);
}

export function relayFailedAlert(name: string, message: string): Promise<void> {
  return statusAlert("Could not send the file", `${name}: ${message}`);
}

export async function uploadFailedAlert(name: string, settings: Pick<AlertSettings, "alertOnUploadErrors">, error?: string): Promise<void> {
  if (!settings.alertOnUploadErrors) return;
  const reason = error?.trim();
  await statusAlert("Upload failed", reason ? `${name}: ${reason}` : name);
}
