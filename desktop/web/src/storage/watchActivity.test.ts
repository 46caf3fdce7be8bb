import { signal } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings, type AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { createFakeShell } from "../shell/fakeShell";
import type { DownloadWatcherOptions } from "./downloadWatcher";
import { testSession } from "./testing/fakeService";
import type { UploadWatcherOptions } from "./uploadWatcher";
import { createWatchActivity } from "./watchActivity";
import { watchFailure } from "./watchFailure";

const shell = createFakeShell();
let uninstall: () => void;
beforeEach(() => (uninstall = shell.install("main")));
afterEach(() => uninstall());

function fakeWorker<O>(made: { options: O; stopped: boolean; settings: unknown[]; polls: number }[]) {
  return (options: O) => {
    const record = { options, stopped: false, settings: [] as unknown[], polls: 0 };
    made.push(record);
    return {
      start: async () => undefined,
      stop: () => void (record.stopped = true),
      pollNow: async () => void record.polls++,
      updateSettings: (settings: unknown) => void record.settings.push(settings),
    };
  };
}

function activity(settings: Partial<AppSettings> = {}, session: Session | null = testSession()) {
  const sessionSignal = signal<Session | null>(session);
  const settingsSignal = signal<AppSettings>({ ...defaultAppSettings(), ...settings });
  const downloads: { options: DownloadWatcherOptions; stopped: boolean; settings: unknown[]; polls: number }[] = [];
  const uploads: { options: UploadWatcherOptions; stopped: boolean; settings: unknown[]; polls: number }[] = [];
  let wake: () => void = () => {};
  const watch = createWatchActivity({
    session: sessionSignal,
    settings: settingsSignal,
    store: { loadSeenPaths: vi.fn(), saveSeenPaths: vi.fn(), loadPendingDownloadMoves: vi.fn(), savePendingDownloadMoves: vi.fn() },
    createDownload: fakeWorker(downloads),
    createUpload: fakeWorker(uploads),
    onWakeUp: (poll) => ((wake = poll), () => undefined),
  });
  const change = (patch: Partial<AppSettings>) => (settingsSignal.value = { ...settingsSignal.value, ...patch });
  const running = (list: { stopped: boolean }[]) => list.filter((w) => !w.stopped).length;
  return { watch, sessionSignal, change, downloads, uploads, running, wake: () => wake() };
}

describe("watch activity: the download worker", () => {
  it("runs while signed in with watching on, and follows its inputs", () => {
    const a = activity({ watching: true, watchFolder: "/Storage/In", localFolder: "/l" });
    expect(a.running(a.downloads)).toBe(1);
    // Settings that do not change what is watched reach the running watch, so that the files
    // settling in the folder are not taken for old ones by a new run.
    for (const patch of [{ downloadMoveAfter: true }, { playSound: false }, { showAlerts: false }, { downloadAlertSleepMinutes: 3 }]) a.change(patch);
    expect(a.downloads).toHaveLength(1);
    expect(a.downloads[0]!.settings.at(-1)).toMatchObject({ downloadMoveAfter: true, playSound: false, showAlerts: false, downloadAlertSleepMinutes: 3 });
    for (const patch of [{ watchFolder: "/Storage/B" }, { localFolder: "/m" }]) a.change(patch);
    expect(a.downloads).toHaveLength(3);
    expect(a.running(a.downloads)).toBe(1);
    a.change({ watching: false });
    expect(a.running(a.downloads)).toBe(0);
  });

  it("keeps running through a renewed session and stops when signed out", () => {
    const a = activity({ watching: true });
    a.sessionSignal.value = testSession({ accessToken: "renewed" });
    expect(a.downloads).toHaveLength(1);
    expect(a.downloads[0]!.options.session).toBeTypeOf("function");
    expect((a.downloads[0]!.options.session as () => Session)().accessToken).toBe("renewed");
    a.sessionSignal.value = null;
    expect(a.running(a.downloads)).toBe(0);
    a.sessionSignal.value = testSession({ username: "bob" });
    expect(a.running(a.downloads)).toBe(1);
  });

  it("counts downloads, keeps the last one, clears its failures and tells the other windows", () => {
    const finished: unknown[] = [];
    void shell.bridge("viewer").event.listen("watch-download-finished", (event) => finished.push(event.payload));
    const a = activity({ watching: true });
    const options = a.downloads[0]!.options;
    options.onFailure!(watchFailure("download", { name: "a.jpg", path: "/Storage/a.jpg", message: "x" }, 1));
    options.onFailure!(watchFailure("download", { name: "b.jpg", path: "/Storage/b.jpg", message: "x" }, 2));
    options.onPoll!(7);
    options.onDownload!({ name: "a.jpg", path: "/Storage/a.jpg", at: 3 });
    expect(a.watch.downloadCount.value).toBe(1);
    expect(a.watch.remoteCount.value).toBe(7);
    expect(a.watch.lastDownload.value).toEqual({ name: "a.jpg", path: "/Storage/a.jpg", at: 3 });
    expect(a.watch.failures.value.map((f) => f.path)).toEqual(["/Storage/b.jpg"]);
    expect(finished).toEqual([{ path: "/Storage/a.jpg", source: "storage" }]);
    a.sessionSignal.value = testSession({ accessToken: "renewed" });
    expect(a.watch.downloadCount.value).toBe(1);
    a.sessionSignal.value = null;
    expect([a.watch.downloadCount.value, a.watch.lastDownload.value, a.watch.failures.value]).toEqual([0, null, []]);
  });
});

describe("watch activity: the upload worker", () => {
  it.each([
    [{ uploading: true, uploadLocalFolder: "/up", uploadRemoteFolder: "/Storage/Out" }, { uploadLocalFolder: "/up", uploadRemoteFolder: "/Storage/Out" }],
    [{ localSyncWatching: true, localSyncFolder: "/sync", localSyncRemoteFolder: "" }, { uploadLocalFolder: "/sync", uploadRemoteFolder: "/" }],
    [{ localSyncWatching: true, localSyncFolder: "/sync", localSyncRemoteFolder: "/Storage/S" }, { uploadLocalFolder: "/sync", uploadRemoteFolder: "/Storage/S" }],
    [{ uploading: true, uploadLocalFolder: "/up", localSyncWatching: true, localSyncFolder: "/sync" }, { uploadLocalFolder: "/up", uploadRemoteFolder: "/" }],
  ])("with %j uploads %j", (settings, folders) => {
    const a = activity(settings);
    expect(a.uploads).toHaveLength(1);
    expect(a.uploads[0]!.options.settings).toMatchObject({ uploading: true, ...folders });
  });

  it.each([[{ uploading: true, uploadLocalFolder: " " }], [{ localSyncWatching: true, localSyncFolder: "" }], [{ uploading: false }]])(
    "does not run with %j",
    (settings) => {
      expect(activity(settings).uploads).toHaveLength(0);
    },
  );

  it("is replaced when its folders change, takes the alert setting while running, and counts uploads", () => {
    const a = activity({ uploading: true, uploadLocalFolder: "/up" });
    a.uploads[0]!.options.onUpload!({ name: "a.jpg", path: "/up/a.jpg", at: 5 });
    a.uploads[0]!.options.onPoll!(3);
    expect([a.watch.uploadCount.value, a.watch.localCount.value, a.watch.lastUpload.value?.name]).toEqual([1, 3, "a.jpg"]);
    a.change({ watchFolder: "/Storage/X" });
    expect(a.uploads).toHaveLength(1);
    a.change({ alertOnUploadErrors: false });
    expect(a.uploads).toHaveLength(1);
    expect(a.uploads[0]!.settings.at(-1)).toMatchObject({ alertOnUploadErrors: false });
    a.change({ uploadRemoteFolder: "/Storage/Y" });
    a.change({ uploadLocalFolder: "/up2" });
    expect(a.uploads).toHaveLength(3);
    expect(a.running(a.uploads)).toBe(1);
  });
});

it("clears the chosen failures, or all", () => {
  const a = activity();
  for (const [index, name] of ["a", "b", "c"].entries()) a.watch.addFailure(watchFailure("download", { name, path: `/${name}`, message: "x" }, index));
  a.watch.clearFailures(["/b:1"]);
  expect(a.watch.failures.value.map((f) => f.name)).toEqual(["c", "a"]);
  a.watch.clearFailures();
  expect(a.watch.failures.value).toEqual([]);
});

it("asks both workers to poll when the page wakes up, and stops them when disposed", () => {
  const a = activity({ watching: true, uploading: true, uploadLocalFolder: "/up" });
  a.wake();
  expect([a.downloads[0]!.polls, a.uploads[0]!.polls]).toEqual([1, 1]);
  a.watch.dispose();
  expect(a.running(a.downloads) + a.running(a.uploads)).toBe(0);
});
