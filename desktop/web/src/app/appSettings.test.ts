import { describe, expect, it } from "vitest";
import { defaultAppSettings, downloadMoveTarget, isStoragePath, normalizeAppSettings, type AppSettings } from "./appSettings";
import { memoryStore } from "../shell/keyValueStore";
import { createSettingsModule, scopeKey } from "./settingsStore";

describe("loading the settings record", () => {
  it("gives the defaults for nothing stored or a non-object", () => {
    expect(normalizeAppSettings(undefined)).toEqual(defaultAppSettings());
    expect(normalizeAppSettings([1, 2])).toEqual(defaultAppSettings());
  });

  it.each<[keyof AppSettings, unknown, unknown]>([
    ["downloadAlertSleepMinutes", "15", 15],
    ["downloadAlertSleepMinutes", 5000, 1440],
    ["downloadAlertSleepMinutes", -3, 0],
    ["downloadAlertSleepMinutes", "soon", 0],
    ["captionReviewThumbMin", 173, 170],
    ["captionReviewThumbMin", 500, 280],
    ["captionReviewThumbMin", "x", 160],
    ["captionCacheLimitMb", 0, 0],
    ["captionCacheLimitMb", 99999, 20480],
    ["tetherPort", 0, 2121],
    ["tetherPort", 70000, 65535],
    ["tetherPort", 21.4, 21],
    ["tetherThumbMin", 10, 96],
    ["tetherIngestPattern", "a/{seqn}", "{stem}_{seqn}"],
    ["tetherIngestPattern", "a\\b", "{stem}_{seqn}"],
    ["tetherIngestPattern", "x".repeat(201), "{stem}_{seqn}"],
    ["tetherIngestPattern", "  {seqn}_{stem} ", "{seqn}_{stem}"],
    ["tetherUsername", "  ", "camera"],
    ["tetherPassword", undefined, ""],
    ["tetherPassword", "kept secret", "kept secret"],
    ["tetherMode", "wifi", "same_network"],
    ["tetherMode", "usb", "usb"],
    ["tetherFollowLatest", 0, true],
    ["tetherFollowLatest", false, false],
    ["workspace", "nowhere", "watch"],
    ["workspace", "caption", "caption"],
    ["appearance", "sepia", "light"],
    ["appearance", "system", "system"],
    ["chrome", "glass", "sheet"],
    ["downloadMoveFolder", "/Users/me/Downloads", "/Storage/Downloaded"],
    ["downloadMoveFolder", "/Storage/Done/", "/Storage/Done"],
    ["downloadMoveFolder", "/StorageX", "/Storage/Downloaded"],
    ["localSyncRemoteFolder", "", "/"],
    ["localCaptionDestination", "elsewhere", "source"],
    ["viewerMetaFields", ["city", "mood", "city", "caption"], ["caption", "city"]],
    ["viewerMetaFields", "city", ["capturedAt", "caption", "creator"]],
  ])("%s stored as %j loads as %j", (field, stored, loaded) => {
    expect(normalizeAppSettings({ [field]: stored })[field]).toEqual(loaded);
  });

  it.each([
    [{ captionWatchSource: "web" }, "cloud"],
    [{ captionWatchSource: "web", localCaptionWatching: true }, "local"],
    [{ captionWatchSource: null, localCaptionFolder: " /Photos " }, "local"],
    [{ localCaptionFolder: " /Photos " }, "cloud"],
    [{ captionWatchSource: "cloud", localCaptionWatching: true }, "cloud"],
  ])("caption source of %j is %s", (stored, source) => {
    expect(normalizeAppSettings(stored).captionWatchSource).toBe(source);
  });
});

describe("download move target", () => {
  const on = (patch: Partial<AppSettings>) => ({ ...defaultAppSettings(), downloadMoveAfter: true, ...patch });
  it.each<[string, AppSettings, string | null]>([
    ["off", defaultAppSettings(), null],
    ["a Storage folder", on({ downloadMoveFolder: "/Storage/Done/" }), "/Storage/Done"],
    ["outside Storage, watching the default folder", on({ watchFolder: "/Storage/Downloaded", downloadMoveFolder: "/tmp" }), "/Storage/Downloaded files"],
    ["outside Storage", on({ downloadMoveFolder: "/tmp" }), "/Storage/Downloaded"],
    ["the watch folder itself", on({ watchFolder: "/Storage/Done/", downloadMoveFolder: "/Storage/Done" }), null],
  ])("%s", (_, record, target) => {
    expect(downloadMoveTarget(record)).toBe(target);
  });

  it("knows Storage paths", () => {
    expect(["/Storage", "/Storage/", "/Storage/a"].map(isStoragePath)).toEqual([true, true, true]);
    expect(["/Storages", "/", "Storage/a"].map(isStoragePath)).toEqual([false, false, false]);
  });
});

describe("settings module", () => {
  it("saves one after another, renormalising named fields and applying the theme", async () => {
    const store = memoryStore();
    const themed: string[] = [];
    const module = createSettingsModule(store, (r) => themed.push(r.appearance));
    const [first, second] = await Promise.all([
      module.saveSettings({ tetherPort: 0, watching: true }),
      module.saveSettings({ appearance: "dark", downloadMoveFolder: "/elsewhere" }),
    ]);
    expect(first.tetherPort).toBe(2121);
    expect(second.watching).toBe(true);
    expect(second.downloadMoveFolder).toBe("/Storage/Downloaded");
    expect(themed).toEqual(["dark"]);
    expect(store.saves).toBe(2);
  });

  it("keeps unnamed fields as given until the next load", async () => {
    const module = createSettingsModule(memoryStore());
    const saved = await module.saveSettings({ tetherThumbMin: 5, localCaptionFolder: "  /Photos  " });
    expect(saved.tetherThumbMin).toBe(5);
    expect(saved.localCaptionFolder).toBe("/Photos");
    expect((await module.loadSettings()).tetherThumbMin).toBe(96);
  });

  it("goes on saving after a failed save", async () => {
    const store = memoryStore();
    let fail = true;
    const save = store.save;
    store.save = async () => {
      if (fail) {
        fail = false;
        throw new Error("disk full");
      }
      return save();
    };
    const module = createSettingsModule(store);
    const failed = module.saveSettings({ playSound: false });
    const next = module.saveSettings({ showAlerts: false });
    await expect(failed).rejects.toThrow("disk full");
    expect((await next).playSound).toBe(false);
  });

  it("stores, loads and clears the session", async () => {
    const store = memoryStore();
    const module = createSettingsModule(store);
    expect(await module.loadSession()).toBeNull();
    await module.saveSession({ accessToken: "t" } as never);
    expect(await module.loadSession()).toEqual({ accessToken: "t" });
    await module.clearSession();
    expect(store.values.has("session")).toBe(false);
  });

  it("keeps the last 2000 seen paths in both forms", async () => {
    const store = memoryStore();
    const module = createSettingsModule(store);
    const scope = scopeKey("https://s", "/Storage");
    await module.saveSeenPaths(scope, new Map(Array.from({ length: 2500 }, (_, i) => [`/p${i}`, i])));
    const seen = await module.loadSeenPaths(scope);
    expect(seen.size).toBe(2000);
    expect([...seen.keys()][0]).toBe("/p500");
    expect((store.values.get(`seen:${scope}`) as string[]).length).toBe(2000);
  });

  it("makes room in a full seen record from paths the last listing did not hold", async () => {
    const store = memoryStore();
    const module = createSettingsModule(store);
    const listed = Array.from({ length: 3000 }, (_, i) => `/l${i}`);
    const gone = Array.from({ length: 1500 }, (_, i) => `/g${i}`);
    // Gone paths are the newest: a plain cut would drop listed ones.
    const seen = new Map([...listed, ...gone].map((path) => [path, -1]));
    await module.saveSeenPaths("s", seen, { limit: 4000, listed: new Set(listed) });
    const kept = [...(await module.loadSeenPaths("s")).keys()];
    expect(kept).toHaveLength(4000);
    expect(kept.slice(0, 3000)).toEqual(listed);
    expect(kept[3000]).toBe("/g500");
    // More listed paths than room: the oldest listed ones go, after every gone one.
    await module.saveSeenPaths("t", new Map([...gone, ...listed].map((path) => [path, 1])), { limit: 2000, listed: new Set(listed) });
    expect([...(await module.loadSeenPaths("t")).keys()]).toEqual(listed.slice(1000));
  });

  it("reads the older list form with unknown sizes, and only absolute pending moves", async () => {
    const module = createSettingsModule(memoryStore({ "seen:a:b": ["/x", 3], "downloadMovePending:a:b": ["/y", "z", 4] }));
    expect([...(await module.loadSeenPaths("a:b"))]).toEqual([["/x", -1]]);
    expect([...(await module.loadPendingDownloadMoves("a:b"))]).toEqual(["/y"]);
  });
});
