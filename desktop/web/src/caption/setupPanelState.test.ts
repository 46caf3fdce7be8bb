// The setup panel's working copy as a sequence of steps: polls during edits, watch-folder
// saves overtaken by newer choices, and whole saves while folders change.
import { describe, expect, it } from "vitest";
import * as s from "./setupPanelState";

const loaded = { enabled: true, paused: false, localCaptionActive: false, watchFolder: "/Storage/in", reviewedDestinationFolder: "", minFaceSharpness: 2, desktopLocalWatch: false };

describe("a configuration loaded while the panel is open", () => {
  it.each([
    ["no edits: the new configuration replaces the copy", {}, { minFaceSharpness: 5, enabled: false }, { minFaceSharpness: 5, enabled: false }, false],
    ["unsaved edits: only the three mode flags come over", { minFaceSharpness: 7 }, { minFaceSharpness: 5, enabled: false, localCaptionActive: true }, { minFaceSharpness: 7, enabled: false, localCaptionActive: true }, true],
    ["same settings, new flags: flags come over, nothing unsaved", {}, { paused: true }, { paused: true, minFaceSharpness: 2 }, false],
  ])("%s", (_, edit, incoming, expected, unsaved) => {
    const state = s.takeIncoming(s.editWorking(s.setupStateOf(loaded), edit), { ...loaded, ...incoming });
    expect(state.working).toMatchObject(expected);
    expect(s.unsavedChanges(state)).toBe(unsaved);
  });
});

describe("watch-folder saves", () => {
  it("send exactly three keys and never leave an unsaved change behind", () => {
    const picked = s.pickFolder(s.setupStateOf({ ...loaded, reviewedDestinationFolder: "/Storage/out" }), { kind: "storage", folder: "/Storage/out" });
    expect(picked.sent).toEqual({ watchFolder: "/Storage/out", reviewedDestinationFolder: "/Storage/captioned", desktopLocalWatch: false });
    expect(s.unsavedChanges(picked.state)).toBe(false);
    const saved = s.folderSaved(picked.state, picked.sent, { ...loaded, watchFolder: "/Storage/out", reviewedDestinationFolder: "/Storage/captioned" });
    expect(saved.applied).toBe(true);
    expect(s.unsavedChanges(saved.state)).toBe(false);
  });

  it("drop a reply when the folders changed again meanwhile, and take the newer one's", () => {
    const first = s.pickFolder(s.setupStateOf(loaded), { kind: "storage", folder: "/Storage/a" });
    const second = s.pickFolder(first.state, { kind: "storage", folder: "/Storage/b" });
    const stale = s.folderSaved(second.state, first.sent, { ...loaded, watchFolder: "/Storage/a" });
    expect(stale.applied).toBe(false);
    expect(stale.state.working.watchFolder).toBe("/Storage/b");
    const fresh = s.folderSaved(stale.state, second.sent, { ...loaded, watchFolder: "/Storage/b" });
    expect(fresh.applied).toBe(true);
    expect(s.unsavedChanges(fresh.state)).toBe(false);
  });

  it("offer the change to Save scan settings when the save failed", () => {
    const picked = s.pickFolder(s.setupStateOf(loaded), { kind: "destination", folder: "/Storage/done" });
    expect(picked.sent).toEqual({ watchFolder: "/Storage/in", reviewedDestinationFolder: "/Storage/done", desktopLocalWatch: false });
    expect(s.unsavedChanges(s.folderSaveFailed(picked.state, picked.sent, picked.before))).toBe(true);
  });

  it("mark a local folder as the desktop's own watch", () => {
    expect(s.pickFolder(s.setupStateOf(loaded), { kind: "local" }).sent.desktopLocalWatch).toBe(true);
  });
});

describe("Save scan settings", () => {
  it("keeps folders the user changed while it was saving, still unsaved", () => {
    const edited = s.editWorking(s.setupStateOf(loaded), { minFaceSharpness: 4 });
    const sent = s.folderKeysOf(edited.working);
    const moved = s.editWorking(edited, { watchFolder: "/Storage/moved" });
    const { state, merged } = s.scanSaved(moved, sent, { ...loaded, minFaceSharpness: 4 });
    expect(merged).toMatchObject({ minFaceSharpness: 4, watchFolder: "/Storage/moved" });
    expect(s.scanChanged(state)).toBe(false);
    expect(s.unsavedChanges(state)).toBe(true);
  });

  it("takes the reply whole when the folders stayed", () => {
    const edited = s.editWorking(s.setupStateOf(loaded), { minFaceSharpness: 4 });
    const { state } = s.scanSaved(edited, s.folderKeysOf(edited.working), { ...loaded, minFaceSharpness: 4, maxFacesPerImage: 5 });
    expect(state.working.maxFacesPerImage).toBe(5);
    expect(s.unsavedChanges(state)).toBe(false);
  });

  it("a confirmed cloud folder counts as saved", () => {
    const state = s.takeConfirmedCloudFolder(s.setupStateOf({ ...loaded, reviewedDestinationFolder: "/Storage/x" }), "/Storage/x");
    expect(state.working).toMatchObject({ watchFolder: "/Storage/x", reviewedDestinationFolder: "/Storage/captioned" });
    expect(s.unsavedChanges(state)).toBe(false);
  });
});

it("the action queue runs one action after another, past failures", async () => {
  const run = s.createActionQueue();
  const order: string[] = [];
  let release: () => void = () => undefined;
  const first = run(() => new Promise<void>((resolve) => (release = () => (order.push("first"), resolve()))));
  const failing = run(async () => {
    order.push("second");
    throw new Error("no");
  });
  const third = run(async () => void order.push("third"));
  await Promise.resolve();
  expect(order).toEqual([]);
  release();
  await first;
  await expect(failing).rejects.toThrow("no");
  await third;
  expect(order).toEqual(["first", "second", "third"]);
});
