// The sound and alert for a photo that arrived from the camera and for a camera that went
// away, each as the current settings ask.
import type { AppSettings } from "../app/appSettings";
import { cameraDisconnectedAlert, photoReceivedAlert } from "../app/transferAlerts";

export type LoadSettings = () => Promise<AppSettings>;

export async function notifyPhotoReceived(name: string, loadSettings: LoadSettings): Promise<void> {
  await photoReceivedAlert(name, await loadSettings());
}

export async function notifyCameraDisconnected(loadSettings: LoadSettings): Promise<void> {
  await cameraDisconnectedAlert(await loadSettings());
}
