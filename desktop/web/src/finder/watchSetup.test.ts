import { describe, expect, it, vi } from "vitest";
import { readWatchGlobals, startWatching, watchFolderName, type WatchRequest } from "./watchSetup";

describe("readWatchGlobals", () => {
  it.each([
    [{}, { path: "", seconds: 0, nested: true, relay: "off", relayFolder: "" }],
    [
      { __finderWatchPath: "/Storage/In", __finderWatchFor: 3600, __finderWatchNested: false, __finderWatchRelay: "move", __finderWatchRelayFolder: "/home/u/In" },
      { path: "/Storage/In", seconds: 3600, nested: false, relay: "move", relayFolder: "/home/u/In" },
    ],
    // 15 minutes is not on the menu.
    [{ __finderWatchPath: "/Storage", __finderWatchFor: 900, __finderWatchNested: "no", __finderWatchRelay: "sync" }, { path: "/Storage", seconds: 0, nested: true, relay: "off", relayFolder: "" }],
    [{ __finderWatchFor: "2592000", __finderWatchRelay: "copy" }, { path: "", seconds: 2592000, nested: true, relay: "copy", relayFolder: "" }],
  ])("reads %j as %j", (globals, request) => {
    expect(readWatchGlobals(globals)).toEqual(request);
  });

  it.each([
    ["/Storage/Shoots/Day 1/", "Day 1"],
    ["/Storage", "Storage"],
    ["/", "Storage"],
  ])("names %j %j", (path, name) => expect(watchFolderName(path)).toBe(name));
});

describe("startWatching", () => {
  const notifications = { playSound: true, showAlerts: false, downloadAlertSleepMinutes: 5, alertOnUploadErrors: true };
  const request = (more: Partial<WatchRequest> = {}): WatchRequest => ({ path: "/Storage/In", seconds: 3600, nested: true, relay: "off", relayFolder: "ignored", ...more });
  const deps = () => ({ saveSettings: vi.fn(async () => undefined), setWatch: vi.fn(async () => undefined), settingsChanged: vi.fn(async () => undefined) });

  it("saves the notifications and the watch together, then tells the other windows", async () => {
    const d = deps();
    expect(await startWatching(d, request({ relay: "copy", relayFolder: "  /home/u/In " }), notifications)).toBe("In is being watched.");
    expect(d.saveSettings).toHaveBeenCalledWith(notifications);
    expect(d.setWatch).toHaveBeenCalledWith({ path: "/Storage/In", seconds: 3600, nested: true, relay: "copy", relayFolder: "/home/u/In" });
    expect(d.settingsChanged).toHaveBeenCalledOnce();
  });

  it("sends no relay folder when new files stay, and a non-number length as 0", async () => {
    const d = deps();
    await startWatching(d, request({ seconds: Number.NaN }), notifications);
    expect(d.setWatch).toHaveBeenCalledWith(expect.objectContaining({ seconds: 0, relay: "off", relayFolder: "" }));
  });

  it.each(["copy", "move"] as const)("refuses to %s without a folder and saves nothing", async (relay) => {
    const d = deps();
    await expect(startWatching(d, request({ relay, relayFolder: " " }), notifications)).rejects.toThrow("Choose a folder on this Mac.");
    expect(d.saveSettings).not.toHaveBeenCalled();
    expect(d.setWatch).not.toHaveBeenCalled();
  });

  it("saves only the notifications without a folder", async () => {
    const d = deps();
    expect(await startWatching(d, request({ path: "", relay: "copy", relayFolder: "" }), notifications)).toBe("Notification settings saved.");
    expect(d.setWatch).not.toHaveBeenCalled();
  });

  it.each([
    ["Choose one of the watch lengths.", "Choose one of the watch lengths."],
    [new Error("Ferry Lane is not in the Finder sidebar."), "Ferry Lane is not in the Finder sidebar."],
    [{}, "Could not save notification settings."],
  ])("gives the failure %j as %j, whatever the other window hears", async (failure, text) => {
    const d = deps();
    d.setWatch.mockRejectedValue(failure);
    d.settingsChanged.mockRejectedValue(new Error("no"));
    await expect(startWatching(d, request(), notifications)).rejects.toThrow(text);
    expect(d.settingsChanged).not.toHaveBeenCalled();
  });
});
