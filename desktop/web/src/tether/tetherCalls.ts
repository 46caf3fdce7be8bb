// The four tether commands the setup screen and the main window use, with the records they
// answer. Starting and stopping belong to the main window; the screen only reads.
import type { AppSettings } from "../app/appSettings";
import { invoke } from "../shell/ipc";

export interface TetherInterface {
  device: string;
  serviceName: string;
  kind: string;
  ipv4: string | null;
  linkActive: boolean;
}

export interface TetherStatus {
  running: boolean;
  port: number;
  folder: string;
  mode: string;
  username: string;
  interfaces: TetherInterface[];
  receivedCount: number;
  lastFileName: string | null;
  directHostIp: string | null;
  directCameraIp: string | null;
  cameraName: string | null;
  detail: string | null;
  cameraState: string;
}

export type TetherStartSettings = Pick<
  AppSettings,
  "tetherFolder" | "tetherPort" | "tetherUsername" | "tetherPassword" | "tetherMode" | "tetherEthernetService" | "tetherKeepOnCard"
>;

export async function listTetherInterfaces(): Promise<TetherInterface[]> {
  const listed = await invoke<unknown>("list_tether_interfaces");
  return Array.isArray(listed) ? (listed as TetherInterface[]) : [];
}

/** Starts the camera server; the photos stay on the card unless the settings say otherwise. */
export function startTetherFtp(settings: TetherStartSettings): Promise<TetherStatus> {
  return invoke<TetherStatus>("start_tether_ftp", {
    folder: settings.tetherFolder,
    port: settings.tetherPort,
    username: settings.tetherUsername,
    password: settings.tetherPassword,
    mode: settings.tetherMode,
    ethernetService: settings.tetherEthernetService || null,
    deleteFromCard: settings.tetherKeepOnCard === false,
  });
}

export const stopTetherFtp = (): Promise<TetherStatus> => invoke<TetherStatus>("stop_tether_ftp");

export const tetherFtpStatus = (): Promise<TetherStatus> => invoke<TetherStatus>("tether_ftp_status");
