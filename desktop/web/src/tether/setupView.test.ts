import { describe, expect, it } from "vitest";
import { normalizeAppSettings } from "../app/appSettings";
import {
  banner,
  chooseEthernetPort,
  copyAllText,
  hostAddress,
  mergeCameraEvent,
  normalizeAddress,
  readiness,
  takeStored,
} from "./setupView";
import type { TetherInterface, TetherStatus } from "./tetherCalls";

const port = (kind: string, serviceName: string, ipv4: string | null, linkActive = true): TetherInterface => ({ device: serviceName, serviceName, kind, ipv4, linkActive });

describe("addresses", () => {
  it.each([
    ["192.168.001.020", "192.168.1.20"],
    [" 010.0.0.7 ", "10.0.0.7"],
    ["192.168.1", "192.168.1"],
    [" 10.0.0 ", " 10.0.0 "],
    ["10.0.0.300", "10.0.0.300"],
    ["10.0.x.01", "10.0.x.1"],
  ])("%j is shown as %j", (text, shown) => expect(normalizeAddress(text)).toBe(shown));

  it("same-network host prefers a Wi-Fi address, else any, else none", () => {
    const ethernet = port("ethernet", "USB 10/100 LAN", "10.0.0.5");
    expect(hostAddress("same_network", null, [ethernet, port("wifi", "Wi-Fi", "192.168.1.9")])).toBe("192.168.1.9");
    expect(hostAddress("same_network", null, [port("wifi", "Wi-Fi", null), ethernet])).toBe("10.0.0.5");
    expect(hostAddress("usb", null, [port("wifi", "Wi-Fi", " ")])).toBeNull();
  });

  it("direct Ethernet uses the session's address, else the fixed one", () => {
    expect(hostAddress("direct_ethernet", null, [])).toBe("192.168.188.201");
    expect(hostAddress("direct_ethernet", { directHostIp: "192.168.188.201" } as TetherStatus, [])).toBe("192.168.188.201");
    expect(hostAddress("direct_ethernet", { directHostIp: "192.168.188.211" } as TetherStatus, [])).toBe("192.168.188.211");
  });
});

describe("camera events and readiness", () => {
  it.each([
    [{ connected: true }, "ready"],
    [{ connected: false }, "waiting"],
    [{ connected: false, state: "connecting" }, "connecting"],
    [{ connected: true, state: "" }, "ready"],
    [null, "waiting"],
  ])("%j makes the camera %s", (payload, state) => {
    expect(readiness(mergeCameraEvent(null, payload, "usb"))).toBe(state);
  });

  it("keeps the session fields and takes the camera's name and message when given", () => {
    const previous = { running: true, port: 2121, folder: "/t", mode: "usb", username: "camera", interfaces: [], receivedCount: 3, lastFileName: "A.JPG", directHostIp: null, directCameraIp: null, cameraName: "Old", detail: "kept", cameraState: "ready" };
    expect(mergeCameraEvent(previous, { connected: false, state: "waiting" }, "usb")).toEqual({ ...previous, cameraState: "waiting" });
    expect(mergeCameraEvent(previous, { connected: true, name: "Directory Browse", message: "Opened" }, "usb")).toMatchObject({ cameraName: "Directory Browse", detail: "Opened", receivedCount: 3 });
    expect(mergeCameraEvent(null, { connected: true }, "same_network")).toMatchObject({ running: true, port: 0, mode: "same_network", interfaces: [], lastFileName: null });
  });

  it("a named camera without a known state counts as ready", () => {
    expect(readiness({ cameraState: "", cameraName: "EOS" } as TetherStatus)).toBe("ready");
    expect(readiness({ cameraState: "odd", cameraName: null } as TetherStatus)).toBe("waiting");
    expect(readiness(null)).toBe("waiting");
  });

  it.each([
    ["ready", "EOS", "same_network", "Ready to shoot", "Connected to EOS. New photos are saved as you shoot."],
    ["ready", null, "same_network", "Ready to shoot", "The camera is connected. New photos are saved as you shoot."],
    ["connecting", "EOS", "usb", "Connecting", "Connecting to EOS. The camera is not ready to shoot yet."],
    ["connecting", null, "usb", "Connecting", "The camera is connecting. It is not ready to shoot yet."],
    ["waiting", null, "usb", "Not ready to shoot", "Plug in the camera with a USB cable. It is not ready to shoot yet."],
    ["waiting", "EOS", "direct_ethernet", "Not ready to shoot", "The tether is on, but the camera has not connected. It is not ready to shoot yet."],
  ] as const)("banner for %s, %s in %s", (ready, name, mode, headline, sentence) => {
    expect(banner(ready, name, mode)).toEqual({ headline, sentence });
  });
});

describe("the working copy", () => {
  it("keeps the six connection fields when the stored settings change", () => {
    const working = normalizeAppSettings({ tetherFolder: "/edit", tetherPort: 2200, tetherUsername: "me", tetherPassword: "typed", tetherMode: "usb", tetherEthernetService: "LAN" });
    const stored = normalizeAppSettings({ tetherPlaySound: true, tethering: true, tetherKeepOnCard: false });
    expect(takeStored(working, stored)).toEqual({ ...stored, tetherFolder: "/edit", tetherPort: 2200, tetherUsername: "me", tetherPassword: "typed", tetherMode: "usb", tetherEthernetService: "LAN" });
  });

  it("a saved Ethernet port that is gone gives way to the first listed one", () => {
    const ports = [port("wifi", "Wi-Fi", "1.2.3.4"), port("ethernet", "Thunderbolt Ethernet", null, false), port("ethernet", "USB LAN", null)];
    expect(chooseEthernetPort(ports, "Old Dock")).toEqual({ port: ports[1], adopt: "Thunderbolt Ethernet" });
    expect(chooseEthernetPort(ports, "USB LAN")).toEqual({ port: ports[2], adopt: null });
    expect(chooseEthernetPort([ports[0]!], "USB LAN")).toEqual({ port: null, adopt: null });
  });
});

describe("copy all", () => {
  it.each([
    [{ host: "192.168.1.9", port: 2121, cameraIp: null, mode: "same_network" as const }, "Host: 192.168.1.9\nPort: 2121\nUser: camera\nPassword: pw\nFolder: /"],
    [{ host: null, port: 0, cameraIp: null, mode: "same_network" as const }, "Port: 2121\nUser: camera\nPassword: pw\nFolder: /"],
    [
      { host: "192.168.188.201", port: 2200, cameraIp: "192.168.188.202", mode: "direct_ethernet" as const },
      "Host: 192.168.188.201\nPort: 2200\nCamera IP: 192.168.188.202\nSubnet mask: 255.255.255.0\nUser: camera\nPassword: pw\nFolder: /",
    ],
  ])("%j", (values, text) => expect(copyAllText({ ...values, username: "camera", password: "pw" })).toBe(text));
});
