import { describe, expect, it } from "vitest";
import {
  activeRowStatus,
  cameraStateText,
  durationText,
  emptySnapshot,
  lastSegment,
  moreQueuedText,
  readSnapshot,
  readTetherStatus,
  summaryLine,
  tetherModeText,
  tetherReceivedText,
  timeLeftText,
  waitingRowStatus,
  watchDetail,
  watchTimeLeft,
  type ActiveTransfer,
  type TransferSnapshot,
} from "./panelText";

const row = (direction: string, bytesDone = 0, bytesTotal = 0): ActiveTransfer => ({ id: `${direction}:x`, direction, name: "a.jpg", bytesDone, bytesTotal });
const board = (extra: Partial<TransferSnapshot>): TransferSnapshot => ({ ...emptySnapshot(), ...extra });

describe("durationText", () => {
  it.each([
    [0, "a few seconds"],
    [4.9, "a few seconds"],
    [5, "5 seconds"],
    [42.4, "42 seconds"],
    [60, "1 minute"],
    [89, "1 minute"],
    [150, "3 minutes"],
    [3599, "1 hour"],
    [3700, "1h 2m"],
    [7200, "2 hours"],
    [7190, "2 hours"],
    [5 * 3600 + 45 * 60, "5h 45m"],
  ])("%s s reads %s", (seconds, text) => expect(durationText(seconds)).toBe(text));
});

describe("summary line", () => {
  it.each([
    ["one queued-active among two, three waiting", board({ active: [row("upload"), row("queued")], queued: 3, secondsLeft: 3700 }), "5 files to process · 1 in progress · 4 queued · 1h 2m left"],
    ["a single download, no estimate", board({ active: [row("download")] }), "1 file to process · 1 in progress · Estimating time left"],
    ["only waiting files, a minimum", board({ queued: 2, secondsLeft: 30, secondsAreMinimum: true }), "2 files to process · 2 queued · At least 30 seconds left"],
  ])("%s", (_name, snapshot, text) => expect(summaryLine(snapshot)).toBe(text));

  it("names the time left", () => {
    expect(timeLeftText({ secondsLeft: 3, secondsAreMinimum: false })).toBe("a few seconds left");
    expect(timeLeftText({ secondsLeft: null, secondsAreMinimum: true })).toBe("Estimating time left");
  });
});

describe("rows", () => {
  it.each([
    [row("upload", 512 * 1024, 2 * 1024 * 1024), "Uploading · 512.0 KB of 2.0 MB"],
    [row("download", 100, 0), "Downloading"],
    [row("queued", 0, 1536), "Queued · 0 B of 1.5 KB"],
  ])("active %#", (transfer, text) => expect(activeRowStatus(transfer)).toBe(text));

  it("waiting rows and the count beyond them", () => {
    expect(waitingRowStatus({ id: "w", direction: "download", name: "b", bytesTotal: 1536 })).toBe("Queued · 1.5 KB");
    expect(waitingRowStatus({ id: "w", direction: "download", name: "b", bytesTotal: 0 })).toBe("Queued");
    const waiting = [{ id: "w", direction: "download", name: "b", bytesTotal: 0 }];
    expect(moreQueuedText(board({ queued: 4, waiting }))).toBe("And 3 more queued");
    expect(moreQueuedText(board({ queued: 1, waiting }))).toBeNull();
  });

  it("reads a board reply of any shape", () => {
    expect(readSnapshot(null)).toEqual(emptySnapshot());
    expect(readSnapshot({ queued: "3", active: [null, { id: "u", name: "n", bytesDone: 5 }], secondsLeft: 9 })).toEqual({
      queued: 0,
      waiting: [],
      active: [{ id: "u", direction: "", name: "n", source: "", bytesDone: 5, bytesTotal: 0 }],
      secondsLeft: 9,
      secondsAreMinimum: false,
    });
  });
});

describe("Finder watch time left", () => {
  const now = 1_800_000_000;
  it.each([
    [0, now + 100, "Until you stop it"],
    [3600, 0, "Until you stop it"],
    [3600, now, "Ending"],
    [3600, now - 5, "Ending"],
    [3600, now + 59, "Less than a minute left"],
    [3600, now + 5 * 60 + 30, "5m left"],
    [7200, now + 90 * 60, "1h 30m left"],
    [7200, now + 2 * 3600, "2h left"],
    [86400 * 2, now + 86400 + 3 * 3600, "1 day 3h left"],
    [86400 * 2, now + 86400 + 120, "1 day left"],
    [86400 * 7, now + 86400 * 3 + 5, "3 days left"],
  ])("seconds %s until %s", (seconds, until, text) => expect(watchTimeLeft(seconds, until, now)).toBe(text));

  it("details a watch row", () => {
    const watch = { path: "/Storage/Jobs/Wedding", nested: false, seconds: 0, until: 0, pending: 2 };
    expect(lastSegment(watch.path)).toBe("Wedding");
    expect(watchDetail(watch, now)).toBe("/Storage/Jobs/Wedding · This folder only · Until you stop it · 2 still downloading");
    expect(watchDetail({ ...watch, nested: true, pending: 0 }, now)).toBe("/Storage/Jobs/Wedding · Including folders inside · Until you stop it");
  });
});

describe("tethering", () => {
  const status = readTetherStatus({ running: true, mode: "usb", port: 2121, folder: "/Users/a/Shoot", receivedCount: 1, cameraState: "ready", cameraName: "", lastFileName: "" });
  it("names the mode and the camera", () => {
    expect(["direct_ethernet", "usb", "same_network", "other"].map(tetherModeText)).toEqual(["Direct Ethernet", "USB", "On this network", "On this network"]);
    expect(status && tetherReceivedText(status)).toBe("1 photo received · Ready to shoot");
    expect(status && tetherReceivedText({ ...status, receivedCount: 3, cameraName: "Cam 5", lastFileName: "IMG_1.JPG" })).toBe(
      "3 photos received · Ready · Cam 5 · Last file: IMG_1.JPG",
    );
    expect(status && cameraStateText({ ...status, cameraState: "connecting" })).toBe("Connecting \u2014 not ready to shoot");
    expect(status && cameraStateText({ ...status, cameraState: "" })).toBe("Not ready to shoot");
    expect(readTetherStatus("nope")).toBeNull();
  });
});
