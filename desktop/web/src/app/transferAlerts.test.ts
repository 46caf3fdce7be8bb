import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import {
  cameraDisconnectedAlert,
  createDownloadAlerts,
  photoReceivedAlert,
  relayFailedAlert,
  statusAlert,
  uploadFailedAlert,
  type AlertSettings,
} from "./transferAlerts";

const defaults: AlertSettings = {
  playSound: true,
  showAlerts: true,
  downloadAlertSleepMinutes: 0,
  alertOnUploadErrors: true,
  tetherPlaySound: false,
  tetherShowAlert: false,
  tetherDisconnectSound: false,
  tetherDisconnectAlert: false,
};

let shell: FakeShell;
let restore: () => void;
beforeEach(() => {
  shell = createFakeShell();
  shell.handle("present_status_alert", () => null);
  shell.handle("play_notification_sound", () => null);
  restore = shell.install("main");
});
afterEach(() => restore());

const sent = () => shell.calls.map((c) => (c.command === "play_notification_sound" ? "sound" : c.args));

describe("download alerts", () => {
  it("ten arrivals within a minute under a five-minute sleep give one alert", async () => {
    let now = 1_000_000;
    const alerts = createDownloadAlerts(async () => ({ ...defaults, downloadAlertSleepMinutes: 5 }), () => now);
    for (let i = 0; i < 10; i += 1) {
      await alerts.fileDownloadedAlert(`IMG_${i}.JPG`);
      now += 6000;
    }
    expect(sent()).toEqual(["sound", { title: "File downloaded", body: "IMG_0.JPG" }]);
    now += 5 * 60_000;
    await alerts.fileDownloadedAlert("later.jpg");
    expect(sent()).toHaveLength(4);
  });

  it("without a sleep, arrivals closer than three seconds are joined", async () => {
    let now = 0;
    const alerts = createDownloadAlerts(async () => ({ ...defaults, playSound: false }), () => now);
    for (const step of [0, 1000, 2999, 3001]) {
      now = step;
      await alerts.fileDownloadedAlert(`f${step}`);
    }
    expect(sent()).toEqual([
      { title: "File downloaded", body: "f0" },
      { title: "File downloaded", body: "f3001" },
    ]);
  });

  it("arrivals that come together, before the settings have loaded, still give one alert", async () => {
    const alerts = createDownloadAlerts(async () => ({ ...defaults, playSound: false }), () => 50_000);
    await Promise.all(["a", "b", "c"].map((name) => alerts.fileDownloadedAlert(name)));
    expect(sent()).toEqual([{ title: "File downloaded", body: "a" }]);
  });

  it("with sound and alerts off nothing is recorded, so turning them on alerts at once", async () => {
    let settings = { ...defaults, playSound: false, showAlerts: false };
    const alerts = createDownloadAlerts(async () => settings, () => 10_000);
    await alerts.fileDownloadedAlert("a");
    settings = { ...defaults, playSound: false };
    await alerts.fileDownloadedAlert("b");
    expect(sent()).toEqual([{ title: "File downloaded", body: "b" }]);
  });
});

describe("other alerts", () => {
  it.each([
    ["photo, both on", () => photoReceivedAlert("A.JPG", { ...defaults, tetherPlaySound: true, tetherShowAlert: true }), ["sound", { title: "Photo received", body: "A.JPG" }]],
    ["photo, both off", () => photoReceivedAlert("A.JPG", defaults), []],
    ["camera gone, alert only", () => cameraDisconnectedAlert({ ...defaults, tetherDisconnectAlert: true }), [{ title: "Camera disconnected", body: "The tethered camera is no longer connected." }]],
    ["camera gone, sound only", () => cameraDisconnectedAlert({ ...defaults, tetherDisconnectSound: true }), ["sound"]],
    ["relay", () => relayFailedAlert("a.jpg", "Disk full"), [{ title: "Could not send the file", body: "a.jpg: Disk full" }]],
    ["upload with error", () => uploadFailedAlert("a.jpg", defaults, "Storage is full"), [{ title: "Upload failed", body: "a.jpg: Storage is full" }]],
    ["upload without error", () => uploadFailedAlert("a.jpg", defaults), [{ title: "Upload failed", body: "a.jpg" }]],
    ["upload alerts off", () => uploadFailedAlert("a.jpg", { alertOnUploadErrors: false }, "x"), []],
  ])("%s", async (_name, raise, expected) => {
    await raise();
    expect(sent()).toEqual(expected);
  });

  it("a failing alert command is not an error", async () => {
    shell.handle("present_status_alert", () => {
      throw "Command present_status_alert not allowed";
    });
    await expect(statusAlert("t", "b")).resolves.toBeUndefined();
  });
});
