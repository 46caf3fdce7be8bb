// What the tether setup screen derives from the settings, the ports and the session status:
// the mode shown, the Ethernet port choice, the addresses to enter in the camera, readiness and
// the lines "Copy all" puts on the clipboard. Pure functions.
import type { AppSettings } from "../app/appSettings";
import type { TetherInterface, TetherStatus } from "./tetherCalls";

export type TetherMode = AppSettings["tetherMode"];
export type Readiness = "ready" | "connecting" | "waiting";

export const directHostIp = "192.168.188.201";
export const directCameraIp = "192.168.188.202";
export const directSubnetMask = "255.255.255.0";
export const defaultTetherPort = 2121;
export const cameraFolder = "/";

export const shownMode = (mode: unknown): TetherMode => (mode === "direct_ethernet" || mode === "usb" ? mode : "same_network");

const field = (payload: unknown, key: string): unknown =>
  typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;

/** The status after a `tether-camera` event: the camera fields follow it, the rest stays. */
export function mergeCameraEvent(previous: TetherStatus | null, payload: unknown, mode: TetherMode): TetherStatus {
  const state = field(payload, "state");
  const name = field(payload, "name");
  const message = field(payload, "message");
  const base: TetherStatus = previous ?? {
    running: true, port: 0, folder: "", mode, username: "", interfaces: [], receivedCount: 0,
    lastFileName: null, directHostIp: null, directCameraIp: null, cameraName: null, detail: null, cameraState: "",
  };
  return {
    ...base,
    running: true,
    cameraName: typeof name === "string" ? name : base.cameraName,
    detail: typeof message === "string" ? message : base.detail,
    cameraState: typeof state === "string" && state !== "" ? state : field(payload, "connected") === true ? "ready" : "waiting",
  };
}

export const ethernetPorts = (interfaces: readonly TetherInterface[]): TetherInterface[] => interfaces.filter((i) => i.kind === "ethernet");

/** The port in use, and the service name the working copy should take when its own is gone. */
export function chooseEthernetPort(interfaces: readonly TetherInterface[], service: string): { port: TetherInterface | null; adopt: string | null } {
  const ports = ethernetPorts(interfaces);
  const named = ports.find((p) => p.serviceName === service);
  if (named) return { port: named, adopt: null };
  const first = ports[0] ?? null;
  return { port: first, adopt: first ? first.serviceName : null };
}

const hasAddress = (i: TetherInterface): boolean => typeof i.ipv4 === "string" && i.ipv4.trim() !== "";

export const addressRows = (interfaces: readonly TetherInterface[]): TetherInterface[] =>
  interfaces.filter((i) => hasAddress(i) && ["wifi", "ethernet", "other"].includes(i.kind));

export function hostAddress(mode: TetherMode, status: TetherStatus | null, interfaces: readonly TetherInterface[]): string | null {
  if (mode === "direct_ethernet") return status?.directHostIp || directHostIp;
  const wifi = interfaces.find((i) => i.kind === "wifi" && hasAddress(i));
  return (wifi ?? interfaces.find(hasAddress))?.ipv4 ?? null;
}

export const cameraAddress = (mode: TetherMode, status: TetherStatus | null): string | null =>
  mode === "direct_ethernet" ? status?.directCameraIp || directCameraIp : null;

/** Four parts lose their leading zeros; any other text is shown as it came. */
export function normalizeAddress(text: string): string {
  const parts = text.trim().split(".");
  if (parts.length !== 4) return text;
  return parts.map((part) => (/^\d+$/.test(part) && Number(part) <= 255 ? String(Number(part)) : part)).join(".");
}

export function readiness(status: TetherStatus | null): Readiness {
  const state = status?.cameraState;
  if (state === "ready" || state === "connecting" || state === "waiting") return state;
  return status?.cameraName ? "ready" : "waiting";
}

export function pillLabel(tethering: boolean, ready: Readiness): string {
  if (!tethering) return "Stopped";
  return ready === "ready" ? "Ready" : ready === "connecting" ? "Connecting" : "Not ready";
}

export function banner(ready: Readiness, name: string | null, mode: TetherMode): { headline: string; sentence: string } {
  if (ready === "ready")
    return { headline: "Ready to shoot", sentence: name ? `Connected to ${name}. New photos are saved as you shoot.` : "The camera is connected. New photos are saved as you shoot." };
  if (ready === "connecting")
    return { headline: "Connecting", sentence: name ? `Connecting to ${name}. The camera is not ready to shoot yet.` : "The camera is connecting. It is not ready to shoot yet." };
  return {
    headline: "Not ready to shoot",
    sentence: mode === "usb" ? "Plug in the camera with a USB cable. It is not ready to shoot yet." : "The tether is on, but the camera has not connected. It is not ready to shoot yet.",
  };
}

export const portShown = (port: unknown): number => (typeof port === "number" && Number.isFinite(port) && port !== 0 ? port : defaultTetherPort);

export interface CameraValues {
  host: string | null;
  port: unknown;
  cameraIp: string | null;
  mode: TetherMode;
  username: string;
  password: string;
}

export function copyAllText(values: CameraValues): string {
  const lines: string[] = [];
  if (values.host) lines.push(`Host: ${values.host}`);
  lines.push(`Port: ${portShown(values.port)}`);
  if (values.cameraIp) lines.push(`Camera IP: ${values.cameraIp}`);
  if (values.mode === "direct_ethernet") lines.push(`Subnet mask: ${directSubnetMask}`);
  lines.push(`User: ${values.username}`, `Password: ${values.password}`, `Folder: ${cameraFolder}`);
  return lines.join("\n");
}

export const kindLabel = (kind: string): string => (kind === "wifi" ? "Wi-Fi" : kind === "ethernet" ? "Ethernet" : "Network");

// The fields a change of the stored settings leaves as the user is editing them.
export const workingKeys = ["tetherFolder", "tetherPort", "tetherUsername", "tetherPassword", "tetherMode", "tetherEthernetService"] as const;

export function takeStored(working: AppSettings, stored: AppSettings): AppSettings {
  const next = { ...stored };
  for (const key of workingKeys) (next as Record<string, unknown>)[key] = working[key];
  return next;
}
