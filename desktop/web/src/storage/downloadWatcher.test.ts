import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings, type AppSettings } from "../app/appSettings";
import { SessionInvalidatedError } from "../app/session";
import { createDownloadWatcher, type DownloadStorage, type FinishedFile } from "./downloadWatcher";
import { QuotaExceededUploadError, resetQuotaNotices } from "./quotaNotice";
import { manualClock, seenStore, settle, watchShell } from "./testing/watchFixture";
import { testSession } from "./testing/fakeService";
import type { WatchFailure } from "./watchFailure";

const folder = "/Storage/In";
const scope = "https://storage.ferrylane.localhost:/Storage/In";

let fixture: ReturnType<typeof watchShell>;
beforeEach(() => {
  fixture = watchShell(["start_watch_heartbeat", "stop_watch_heartbeat"]);
  resetQuotaNotices();
});
afterEach(() => {
  fixture.uninstall();
  vi.restoreAllMocks();
});

// One watcher over a Storage folder the test fills by hand.
async function watch(settings: Partial<AppSettings> = {}, present: Record<string, number> = {}, stored: Record<string, unknown> = {}) {
  const files = new Map(Object.entries(present));
  const clock = manualClock();
  const { store, settings: module } = seenStore(stored);
  const downloads: string[] = [];
  const failures: WatchFailure[] = [];
  const finished: FinishedFile[] = [];
  const polls: number[] = [];
  let downloadError: ((path: string) => unknown) | null = null;
  fixture.shell.handle("download_remote_file", (args) => {
    const { localPath, downloadUrl } = args as { localPath: string; downloadUrl: string };
    downloads.push(localPath);
    const error = downloadError?.(downloadUrl);
    if (error) throw error;
    return null;
  });
  const storage: DownloadStorage = {
    list: vi.fn(async () => [...files].map(([name, size]) => ({ name, path: `${folder}/${name}`, size }))),
    target: vi.fn(async (_session, path: string) => ({ mode: "direct" as const, url: `https://files${path}`, apiKey: "key", accessToken: null, serverUrl: "https://s" })),
    moveIntoFolder: vi.fn(async () => undefined),
  };
  const watcher = createDownloadWatcher({
    session: testSession(),
    settings: { ...defaultAppSettings(), watching: true, watchFolder: folder, localFolder: "/home/u/In", playSound: false, showAlerts: false, ...settings },
    store: module,
    storage,
    clock,
    onPoll: (count) => polls.push(count),
    onDownload: (file) => finished.push(file),
    onFailure: (failure) => failures.push(failure),
  });
  await watcher.start();
  const poll = async () => {
    await watcher.pollNow();
    await settle();
  };
  return {
    watcher, files, clock, store, storage, downloads, failures, finished, polls, poll,
    failWith(make: ((url: string) => unknown) | null) {
      downloadError = make;
    },
  };
}

describe("download watcher: when a file is ready", () => {
  it.each([
    { case: "a file that grows downloads after two equal sizes", start: {}, sizes: [10, 20, 20], at: [3] },
    { case: "a new file needs two equal polls", start: {}, sizes: [5, 5, 5, 5], at: [2] },
    { case: "a file of size 0 never downloads", start: {}, sizes: [0, 0, 0, 0], at: [] },
    { case: "a file present at start never downloads while it keeps its size", start: { "a.jpg": 10 }, sizes: [10, 10, 10], at: [] },
    { case: "a file present at start downloads once it grows", start: { "a.jpg": 10 }, sizes: [10, 20, 20], at: [3] },
    { case: "a file that shrinks below its seen size is not new", start: { "a.jpg": 10 }, sizes: [4, 4, 4], at: [] },
  ] as { case: string; start: Record<string, number>; sizes: number[]; at: number[] }[])("$case", async ({ start, sizes, at }) => {
    const w = await watch({}, start);
    const downloadedAt: number[] = [];
    for (const [index, size] of sizes.entries()) {
      w.files.set("a.jpg", size);
      const before = w.downloads.length;
      await w.poll();
      if (w.downloads.length > before) downloadedAt.push(index + 1);
    }
    expect(downloadedAt).toEqual(at);
    expect(w.failures).toEqual([]);
  });

  it("never downloads a path seen without a size, even from the older list of paths", async () => {
    const w = await watch({}, {}, { [`seen:${scope}`]: [`${folder}/a.jpg`] });
    for (const size of [10, 20, 20, 20]) {
      w.files.set("a.jpg", size);
      await w.poll();
    }
    expect(w.downloads).toEqual([]);
  });

  it("downloads into the local folder with the board row, then remembers the size", async () => {
    const w = await watch({ localFolder: "/home/u/In/" });
    w.files.set("b.jpg", 42);
    await w.poll();
    await w.poll();
    expect(fixture.calls("download_remote_file")).toEqual([
      {
        localPath: "/home/u/In/b.jpg",
        downloadUrl: `https://files${folder}/b.jpg`,
        authMode: "direct",
        accessToken: null,
        serverUrl: "https://s",
        apiKey: "key",
        expectedSize: 42,
        progressId: `download:${folder}/b.jpg`,
      },
    ]);
    const rows = fixture.calls("transfer_sync");
    const shown = rows.flatMap((picture) => [...(picture.queuedFiles as object[]), ...(picture.active as object[])]);
    expect(shown).toContainEqual({ id: `download:${folder}/b.jpg`, direction: "download", name: "b.jpg", source: "Auto-download", bytesTotal: 42 });
    expect(rows.at(-1)).toMatchObject({ queued: 0, active: [] });
    expect(w.finished).toEqual([{ name: "b.jpg", path: `${folder}/b.jpg`, at: w.clock.now() }]);
    expect(w.polls).toEqual([1, 1]);
    expect(await w.store.get(`seenSizes:${scope}`)).toEqual({ [`${folder}/b.jpg`]: 42 });
    // The next watcher of the same folder knows the file.
    const again = await watch({}, { "b.jpg": 42 }, { [`seenSizes:${scope}`]: await w.store.get(`seenSizes:${scope}`) });
    await again.poll();
    await again.poll();
    expect(again.downloads).toEqual([]);
  });

  it("downloads an object-store file with its ticket", async () => {
    const w = await watch();
    vi.mocked(w.storage.target).mockResolvedValue({ mode: "b2", url: "https://objects/file/a.jpg", apiKey: null, accessToken: "dl_ticket", serverUrl: "https://s", size: 10 });
    w.files.set("a.jpg", 10);
    await w.poll();
    await w.poll();
    expect(fixture.calls("download_remote_file")).toEqual([
      expect.objectContaining({ downloadUrl: "https://objects/file/a.jpg", authMode: "b2", accessToken: "dl_ticket", apiKey: null, expectedSize: 10 }),
    ]);
  });

  it("runs at most four downloads at once", async () => {
    const w = await watch();
    let running = 0;
    let most = 0;
    fixture.shell.handle("download_remote_file", async () => {
      most = Math.max(most, ++running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running--;
      return null;
    });
    for (let i = 0; i < 9; i++) w.files.set(`f${i}.jpg`, 10);
    await w.poll();
    await w.poll();
    expect(w.finished).toHaveLength(9);
    expect(most).toBe(4);
  });
});

describe("download watcher: failures", () => {
  it.each(["network error", "Incomplete download: got 3 of 10 bytes", "error decoding response body", "Could not read file data"])(
    "only logs the passing failure %j and tries again two polls later",
    async (message) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const w = await watch({}, {});
      w.files.set("a.jpg", 10);
      w.failWith(() => new Error(message));
      await w.poll();
      await w.poll();
      expect(w.downloads).toHaveLength(1);
      w.failWith(null);
      await w.poll();
      expect(w.downloads).toHaveLength(1);
      await w.poll();
      expect(w.downloads).toHaveLength(2);
      expect(w.failures).toEqual([]);
      expect(warn).toHaveBeenCalledWith(`[watcher] transient download failure for a.jpg: ${message}`);
    },
  );

  it("reports other failures with their explanation and tries again later", async () => {
    const w = await watch();
    w.files.set("a.jpg", 10);
    w.failWith(() => "Download failed (404)");
    await w.poll();
    await w.poll();
    expect(w.failures).toEqual([
      expect.objectContaining({ id: `${folder}/a.jpg:${w.clock.now()}`, name: "a.jpg", path: `${folder}/a.jpg`, code: 404, title: "File not found" }),
    ]);
    expect(w.finished).toEqual([]);
  });

  it("reports a missing local folder without downloading", async () => {
    const w = await watch({ localFolder: " " });
    w.files.set("a.jpg", 10);
    await w.poll();
    await w.poll();
    expect(w.downloads).toEqual([]);
    expect(w.failures.map((f) => [f.message, f.title])).toEqual([["Local destination folder is not set", "No download folder"]]);
  });

  it("reports a failed listing as the watch folder's, and stays quiet about a lost session", async () => {
    const w = await watch();
    vi.mocked(w.storage.list).mockRejectedValueOnce(new Error("Failed to list folder (500)"));
    await w.poll();
    vi.mocked(w.storage.list).mockRejectedValueOnce(new SessionInvalidatedError());
    await w.poll();
    expect(w.failures.map((f) => [f.name, f.path, f.message])).toEqual([["Watch folder", folder, "Failed to list folder (500)"]]);
  });

  it("does not take the files of a failed first listing for new ones", async () => {
    const files = new Map([["old.jpg", 10]]);
    const list = vi.fn(async () => [...files].map(([name, size]) => ({ name, path: `${folder}/${name}`, size })));
    list.mockRejectedValueOnce(new Error("offline"));
    const w = await watch({}, {});
    vi.mocked(w.storage.list).mockImplementation(list);
    // A fresh watcher whose start-up listing fails.
    const { settings } = seenStore();
    const watcher = createDownloadWatcher({ session: testSession(), settings: { ...defaultAppSettings(), watchFolder: folder, localFolder: "/l" }, store: settings, storage: w.storage, clock: w.clock });
    await watcher.start();
    for (let i = 0; i < 3; i++) await watcher.pollNow();
    expect(w.downloads).toEqual([]);
  });

  it("stops downloads on the allowance: one notice per 15 seconds, and the file waits", async () => {
    let now = 5_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const w = await watch();
    vi.mocked(w.storage.target).mockRejectedValue(new QuotaExceededUploadError("download", "advanced"));
    w.files.set("a.jpg", 10);
    w.files.set("b.jpg", 10);
    await w.poll();
    await w.poll();
    const notices = () => fixture.calls("dialog.message").filter((args) => args.title === "Downloads stopped");
    expect(notices()).toHaveLength(1);
    expect(w.failures.map((f) => f.message)).toEqual([expect.stringContaining("Downloads have stopped"), expect.stringContaining("Downloads have stopped")]);
    now += 10_000;
    await w.poll();
    await w.poll();
    expect(notices()).toHaveLength(1);
    now += 6_000;
    await w.poll();
    await w.poll();
    expect(notices()).toHaveLength(2);
  });
});

describe("download watcher: moving after download", () => {
  it.each([
    ["/Storage/Done/", "/Storage/Done"],
    ["/Elsewhere", "/Storage/Downloaded"],
  ])("moves to %j as %j", async (downloadMoveFolder, target) => {
    const w = await watch({ downloadMoveAfter: true, downloadMoveFolder });
    w.files.set("a.jpg", 10);
    await w.poll();
    await w.poll();
    expect(w.storage.moveIntoFolder).toHaveBeenCalledWith(expect.anything(), `${folder}/a.jpg`, "a.jpg", target);
  });

  it("reports a failed move, still counts the download and moves again on the next poll", async () => {
    const w = await watch({ downloadMoveAfter: true, downloadMoveFolder: "/Storage/Done" });
    vi.mocked(w.storage.moveIntoFolder).mockRejectedValueOnce(new Error("busy"));
    w.files.set("a.jpg", 10);
    await w.poll();
    await w.poll();
    expect(w.finished).toHaveLength(1);
    expect(w.failures.map((f) => [f.message, f.title])).toEqual([
      ["Downloaded, but it could not be moved to /Storage/Done in Storage. The app will try again. busy", "Downloaded, not moved in Storage"],
    ]);
    expect(await w.store.get(`downloadMovePending:${scope}`)).toEqual([`${folder}/a.jpg`]);
    await w.poll();
    expect(w.storage.moveIntoFolder).toHaveBeenCalledTimes(2);
    expect(w.downloads).toHaveLength(1);
    expect(await w.store.get(`downloadMovePending:${scope}`)).toEqual([]);
  });
});

describe("download watcher: announcing downloads", () => {
  // Downloads at these minutes; which of them are announced with a 5 minute pause.
  it.each([
    { minutes: [0, 2, 8], announced: [0, 8] },
    { minutes: [0, 4, 8, 12], announced: [0] },
    { minutes: [0, 5, 6], announced: [0, 5] },
  ])("with a 5 minute pause, downloads at $minutes announce $announced", async ({ minutes, announced }) => {
    const w = await watch({ playSound: true, showAlerts: true, downloadAlertSleepMinutes: 5 });
    const heard: number[] = [];
    const start = w.clock.now();
    fixture.shell.handle("present_status_alert", () => void heard.push((w.clock.now() - start) / 60_000));
    for (const [index, minute] of minutes.entries()) {
      w.clock.advance(start + minute * 60_000 - w.clock.now());
      w.files.set(`f${index}.jpg`, 10);
      await w.poll();
      await w.poll();
    }
    expect(heard).toEqual(announced);
    expect(fixture.calls("play_notification_sound")).toHaveLength(announced.length);
  });

  it.each([
    [{ playSound: true, showAlerts: false }, 1, []],
    [{ playSound: false, showAlerts: true }, 0, [{ title: "File downloaded", body: "a.jpg" }]],
    [{ playSound: false, showAlerts: false }, 0, []],
  ])("with %j plays %i sounds and shows %j", async (alerts, sounds, shown) => {
    const w = await watch(alerts);
    w.files.set("a.jpg", 10);
    await w.poll();
    await w.poll();
    expect(fixture.calls("play_notification_sound")).toHaveLength(sounds);
    expect(fixture.calls("present_status_alert")).toEqual(shown);
  });
});

describe("download watcher: its clock", () => {
  it("holds the heartbeat once, polls on each beat and lets it go when stopped", async () => {
    const w = await watch();
    expect(fixture.calls("start_watch_heartbeat")).toEqual([{ intervalMs: 5000 }]);
    w.files.set("a.jpg", 10);
    fixture.shell.fire("watch-heartbeat");
    await settle();
    fixture.shell.fire("watch-heartbeat");
    await settle();
    expect(w.downloads).toHaveLength(1);
    w.watcher.stop();
    w.watcher.stop();
    expect(fixture.calls("stop_watch_heartbeat")).toHaveLength(1);
    w.files.set("b.jpg", 10);
    fixture.shell.fire("watch-heartbeat");
    fixture.shell.fire("watch-heartbeat");
    await settle();
    expect(w.downloads).toHaveLength(1);
  });

  it("polls every 5 seconds from its own timer when the heartbeat cannot start", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fixture.shell.handle("start_watch_heartbeat", () => {
      throw new Error("no thread");
    });
    const w = await watch();
    expect(warn).toHaveBeenCalledWith("[watcher] native heartbeat failed, falling back to setInterval");
    await settle();
    expect(w.polls).toHaveLength(1);
    w.files.set("a.jpg", 10);
    w.clock.advance(5000);
    await settle();
    w.clock.advance(5000);
    await settle();
    expect(w.polls).toHaveLength(3);
    expect(w.downloads).toHaveLength(1);
    w.watcher.stop();
    w.clock.advance(20_000);
    expect(w.polls).toHaveLength(3);
    expect(fixture.calls("stop_watch_heartbeat")).toEqual([]);
  });

  it("drops a beat that comes while a poll runs", async () => {
    const w = await watch();
    let release!: () => void;
    vi.mocked(w.storage.list).mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve([]))));
    const first = w.watcher.pollNow();
    await w.watcher.pollNow();
    release();
    await first;
    expect(w.storage.list).toHaveBeenCalledTimes(2);
  });
});
