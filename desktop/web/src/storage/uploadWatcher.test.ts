import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionInvalidatedError } from "../app/session";
import { QuotaExceededUploadError, resetQuotaNotices } from "./quotaNotice";
import { manualClock, seenStore, settle, watchShell } from "./testing/watchFixture";
import { testSession } from "./testing/fakeService";
import { createUploadWatcher, uploadScope, type UploadFolders, type UploadStorage } from "./uploadWatcher";
import type { FinishedFile } from "./downloadWatcher";
import type { WatchFailure } from "./watchFailure";

const local = "/home/u/Out";
const serverUrl = "https://storage.ferrylane.localhost";

let fixture: ReturnType<typeof watchShell>;
beforeEach(() => {
  fixture = watchShell(["start_upload_pulse", "stop_upload_pulse"]);
  resetQuotaNotices();
});
afterEach(() => {
  fixture.uninstall();
  vi.restoreAllMocks();
});

async function watch(settings: Partial<UploadFolders> = {}, present: Record<string, number> = {}) {
  const files = new Map(Object.entries(present));
  fixture.shell.handle("list_local_files", (args) => {
    expect(args).toEqual({ path: local });
    return [...files].map(([name, size]) => ({ name, path: `${local}/${name}`, size, modified: 0 }));
  });
  const clock = manualClock();
  const { store, settings: module } = seenStore();
  const sent: { folder: string; path: string; name: string; size: number; id: string }[] = [];
  const failures: WatchFailure[] = [];
  const finished: FinishedFile[] = [];
  const polls: number[] = [];
  const storage: UploadStorage = {
    ensureFolder: vi.fn(async () => undefined),
    reserve: vi.fn(async () => ({ holdId: "h", ledgerKey: "l" })),
    settle: vi.fn(),
    scan: vi.fn(async () => undefined),
    upload: vi.fn(async (_session, folder: string, path: string, name: string, size: number, id: string) => void sent.push({ folder, path, name, size, id })),
    renameSettings: vi.fn(async () => ({ configured: false, isPaused: false, pattern: "" })),
    rename: vi.fn(async (_session, file) => file),
  };
  const watcher = createUploadWatcher({
    session: testSession({ serverUrl }),
    settings: { uploading: true, uploadLocalFolder: local, uploadRemoteFolder: "/Storage/Out", alertOnUploadErrors: true, ...settings },
    store: module,
    storage,
    clock,
    onPoll: (count) => polls.push(count),
    onUpload: (file) => finished.push(file),
    onFailure: (failure) => failures.push(failure),
  });
  await watcher.start();
  // One poll after the clock moved on by `ms`.
  const pollAfter = async (ms: number) => {
    clock.advance(ms);
    await watcher.pollNow();
    await settle();
  };
  return { watcher, files, clock, store, storage, sent, failures, finished, polls, pollAfter };
}

const alerts = () => fixture.calls("present_status_alert");

describe("upload watcher: when a file is ready", () => {
  // Sizes seen by polls 400 ms apart; which polls upload.
  it.each([
    { case: "a file whose size holds for 700 ms uploads", start: {}, sizes: [10, 10, 10, 10], at: [3] },
    { case: "a file that keeps growing waits", start: {}, sizes: [10, 20, 30, 40, 50, 60], at: [] },
    { case: "a file that stops growing uploads 700 ms later", start: {}, sizes: [10, 20, 20, 20, 20], at: [4] },
    { case: "a file of size 0 waits", start: {}, sizes: [0, 0, 0, 0], at: [] },
    { case: "a file present at start is not uploaded", start: { "a.jpg": 10 }, sizes: [10, 10, 10, 10], at: [] },
    { case: "a file present at start uploads once it grew", start: { "a.jpg": 10 }, sizes: [20, 20, 20, 20], at: [3] },
  ] as { case: string; start: Record<string, number>; sizes: number[]; at: number[] }[])("$case", async ({ start, sizes, at }) => {
    const w = await watch({}, start);
    const uploadedAt: number[] = [];
    for (const [index, size] of sizes.entries()) {
      w.files.set("a.jpg", size);
      const before = w.sent.length;
      await w.pollAfter(index === 0 ? 0 : 400);
      if (w.sent.length > before) uploadedAt.push(index + 1);
    }
    expect(uploadedAt).toEqual(at);
  });

  it("never sees hidden files or files still being written", async () => {
    const w = await watch();
    w.files.set(".DS_Store", 10);
    w.files.set("a.jpg.part", 10);
    for (let i = 0; i < 4; i++) await w.pollAfter(400);
    expect(w.sent).toEqual([]);
    expect(w.polls.at(-1)).toBe(0);
  });

  it("uploads into the Storage folder with the allowance around it, and remembers the file", async () => {
    const w = await watch();
    w.files.set("a.jpg", 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(w.storage.ensureFolder).toHaveBeenCalledOnce();
    expect(w.storage.ensureFolder).toHaveBeenCalledWith(expect.anything(), "/Storage/Out");
    expect(w.sent).toEqual([{ folder: "/Storage/Out", path: `${local}/a.jpg`, name: "a.jpg", size: 10, id: `upload:${local}/a.jpg` }]);
    expect(w.storage.reserve).toHaveBeenCalledWith(expect.anything(), 10);
    expect(w.storage.settle).toHaveBeenCalledWith(expect.anything(), { holdId: "h", ledgerKey: "l" }, 10);
    expect(w.storage.scan).toHaveBeenCalledOnce();
    expect(w.finished).toEqual([{ name: "a.jpg", path: `${local}/a.jpg`, at: w.clock.now() }]);
    const shown = fixture.calls("transfer_sync").flatMap((picture) => [...(picture.queuedFiles as object[]), ...(picture.active as object[])]);
    expect(shown).toContainEqual({ id: `upload:${local}/a.jpg`, direction: "upload", name: "a.jpg", source: "Auto-upload", bytesTotal: 10 });
    expect(await w.store.get(`seenSizes:${uploadScope(serverUrl, local, "/Storage/Out")}`)).toEqual({ [`${local}/a.jpg`]: 10 });
    await w.pollAfter(800);
    expect(w.sent).toHaveLength(1);
  });

  it.each([["/"], [""]])("uploads into Storage itself for the remote folder %j, which it does not create", async (uploadRemoteFolder) => {
    const w = await watch({ uploadRemoteFolder });
    w.files.set("a.jpg", 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(w.sent.map((s) => s.folder)).toEqual(["/Storage"]);
    expect(w.storage.ensureFolder).not.toHaveBeenCalled();
  });

  it("renames before upload, one file at a time, with the rename settings kept for 20 s", async () => {
    const w = await watch();
    let renaming = 0;
    let most = 0;
    vi.mocked(w.storage.renameSettings).mockResolvedValue({ configured: true, isPaused: false, pattern: "{stem}_{seqn}" });
    vi.mocked(w.storage.rename).mockImplementation(async (_s, file) => {
      most = Math.max(most, ++renaming);
      await new Promise((resolve) => setTimeout(resolve, 1));
      renaming--;
      const name = file.name.replace(".jpg", "_0001.jpg");
      return { name, path: `${local}/${name}`, size: file.size };
    });
    for (const name of ["a.jpg", "b.jpg", "c.jpg"]) w.files.set(name, 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(most).toBe(1);
    expect(w.sent.map((s) => [s.path, s.name])).toEqual([
      [`${local}/a_0001.jpg`, "a_0001.jpg"],
      [`${local}/b_0001.jpg`, "b_0001.jpg"],
      [`${local}/c_0001.jpg`, "c_0001.jpg"],
    ]);
    expect(w.finished.map((f) => f.path)).toEqual([`${local}/a_0001.jpg`, `${local}/b_0001.jpg`, `${local}/c_0001.jpg`]);
    expect(w.storage.renameSettings).toHaveBeenCalledOnce();
    // The renamed file is known too, so it does not go again under its new name.
    w.files.clear();
    w.files.set("a_0001.jpg", 10);
    await w.pollAfter(800);
    await w.pollAfter(800);
    expect(w.sent).toHaveLength(3);
    w.files.set("d.jpg", 10);
    await w.pollAfter(20_000);
    await w.pollAfter(800);
    expect(w.storage.renameSettings).toHaveBeenCalledTimes(2);
  });

  it("keeps the last rename settings when they cannot be loaded", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const w = await watch();
    vi.mocked(w.storage.renameSettings).mockRejectedValue(new Error("down"));
    w.files.set("a.jpg", 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(warn).toHaveBeenCalledWith("[upload-watcher] rename settings were not loaded");
    expect(w.storage.rename).toHaveBeenCalledWith(expect.anything(), expect.objectContaining({ name: "a.jpg" }), { configured: false, isPaused: false, pattern: "" });
    expect(w.sent).toHaveLength(1);
  });
});

describe("upload watcher: failures", () => {
  it.each(["File size changed before upload", "network error", "error sending request for url"])(
    "only logs %j and sends the file again once its size held another 700 ms",
    async (message) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const w = await watch();
      vi.mocked(w.storage.upload).mockRejectedValueOnce(new Error(message));
      w.files.set("a.jpg", 10);
      await w.pollAfter(0);
      await w.pollAfter(800);
      expect(w.storage.upload).toHaveBeenCalledTimes(1);
      expect(w.storage.settle).toHaveBeenCalledWith(expect.anything(), expect.anything(), 0);
      await w.pollAfter(400);
      expect(w.storage.upload).toHaveBeenCalledTimes(1);
      await w.pollAfter(400);
      expect(w.storage.upload).toHaveBeenCalledTimes(2);
      expect(w.failures).toEqual([]);
      expect(alerts()).toEqual([]);
      expect(warn).toHaveBeenCalledWith(`[upload-watcher] transient upload failure for a.jpg: ${message}`);
    },
  );

  it.each([
    [true, [{ title: "Upload failed", body: "a.jpg: Upload failed (500)" }]],
    [false, []],
  ])("reports other failures, with the alert when alerts are %s", async (alertOnUploadErrors, shown) => {
    const w = await watch({ alertOnUploadErrors });
    vi.mocked(w.storage.upload).mockRejectedValueOnce(new Error("Upload failed (500)"));
    w.files.set("a.jpg", 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(w.failures.map((f) => [f.id, f.message])).toEqual([[`upload:${local}/a.jpg:${w.clock.now()}`, "Upload failed (500)"]]);
    expect(alerts()).toEqual(shown);
  });

  it("reports a folder it cannot list, with the alert", async () => {
    const w = await watch();
    fixture.shell.handle("list_local_files", () => {
      throw "Could not read folder: Permission denied";
    });
    await w.pollAfter(400);
    expect(w.failures.map((f) => [f.name, f.path])).toEqual([["Upload folder", local]]);
    expect(alerts()).toEqual([{ title: "Upload failed", body: "Upload folder: Could not read folder: Permission denied" }]);
  });

  it("stays quiet about a lost session and tries the file again later", async () => {
    const w = await watch();
    vi.mocked(w.storage.upload).mockRejectedValueOnce(new SessionInvalidatedError());
    w.files.set("a.jpg", 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    await w.pollAfter(800);
    expect(w.failures).toEqual([]);
    expect(alerts()).toEqual([]);
    expect(w.sent).toHaveLength(1);
  });

  it("stops on a full account: the failures, no alert, and one notice per 15 seconds", async () => {
    let now = 9_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const w = await watch();
    vi.mocked(w.storage.reserve).mockRejectedValue(new QuotaExceededUploadError("storage", "advanced"));
    for (const name of ["a.jpg", "b.jpg", "c.jpg"]) w.files.set(name, 10);
    await w.pollAfter(0);
    await w.pollAfter(800);
    const notices = () => fixture.calls("dialog.message").filter((args) => args.title === "Uploads stopped");
    expect(notices()).toHaveLength(1);
    expect(w.failures).toHaveLength(3);
    expect(alerts()).toEqual([]);
    now += 14_000;
    await w.pollAfter(800);
    expect(notices()).toHaveLength(1);
    now += 2_000;
    await w.pollAfter(800);
    expect(notices()).toHaveLength(2);
  });

  it("reports a missing local folder", async () => {
    const w = await watch();
    w.watcher.updateSettings({ uploading: true, uploadLocalFolder: " ", uploadRemoteFolder: "/Storage/Out", alertOnUploadErrors: false });
    // The listing still answers for the folder the watcher was made for.
    fixture.shell.handle("list_local_files", () => [{ name: "a.jpg", path: `${local}/a.jpg`, size: 10 }]);
    await w.pollAfter(0);
    await w.pollAfter(800);
    expect(w.failures.map((f) => f.message)).toEqual(["Local upload folder is not set"]);
  });
});

describe("upload watcher: its clock", () => {
  it("polls on the pulse, the event and the window's hook, and lets them go when stopped", async () => {
    const w = await watch();
    const hook = () => (globalThis as { __ferrylaneUploadPoll?: () => void }).__ferrylaneUploadPoll;
    expect(fixture.calls("start_upload_pulse")).toHaveLength(1);
    expect(typeof hook()).toBe("function");
    const before = w.polls.length;
    fixture.shell.fire("upload-heartbeat");
    await settle();
    hook()!();
    await settle();
    expect(w.polls.length).toBe(before + 2);
    w.watcher.stop();
    expect(hook()).toBeUndefined();
    expect(fixture.calls("stop_upload_pulse")).toHaveLength(1);
    fixture.shell.fire("upload-heartbeat");
    await settle();
    expect(w.polls.length).toBe(before + 2);
  });

  it("polls every 400 ms from its own timer when the pulse cannot start", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fixture.shell.handle("start_upload_pulse", () => {
      throw new Error("no thread");
    });
    const w = await watch();
    expect(warn).toHaveBeenCalledWith("[upload-watcher] native pulse failed, falling back to setInterval");
    await settle();
    w.files.set("a.jpg", 10);
    for (let i = 0; i < 3; i++) {
      w.clock.advance(400);
      await settle();
    }
    expect(w.sent).toHaveLength(1);
    w.watcher.stop();
    expect(w.clock.timers).toEqual([]);
    expect(fixture.calls("stop_upload_pulse")).toEqual([]);
  });
});
