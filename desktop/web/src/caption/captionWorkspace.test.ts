// The workspace's refreshes, reviewed history, mode poll, AI-Caption switch and the main
// window's Local AI Caption start, over scripted service replies.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CaptionServiceError } from "./captionRequests";
import { bumpCaptionModeEpoch, cancelExpectedSwitch, forgetAnnouncedMode, LOCAL_MODE_TEXT, shouldAnnounceMode, WEB_MODE_TEXT } from "./captionMode";
import { createCaptionWorkspace } from "./captionWorkspace";
import { createLocalCaptionControl } from "./localCaptionControl";
import { refreshReviewed, type Cursor } from "./reviewedPages";
import type { ReviewedPage } from "./captionClient";
import { jobsKey, localCaptionJobStore } from "./localCaptionJobs";
import { memoryStore } from "../shell/keyValueStore";
import { bindStorageServices, type StorageKeeper } from "../storage/storageServices";

const session = { accessToken: "t", username: "u", serverUrl: "https://s" };
const web = { enabled: true, paused: false, localCaptionActive: false };
const local = { enabled: false, paused: false, localCaptionActive: true };

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const page = (items: { id: string; reviewedAt: string }[], next: boolean): ReviewedPage => ({
  reviewed: items,
  hasMore: next,
  nextBefore: next ? items[items.length - 1]!.reviewedAt : null,
  nextBeforeId: next ? items[items.length - 1]!.id : null,
  total: 250,
});

function workspace(overrides: Record<string, unknown> = {}, localWatching = false) {
  const alerts: string[] = [];
  const stops: unknown[] = [];
  const answers = { confirm: true };
  const ws = createCaptionWorkspace({
    session: () => session,
    localWatching: () => localWatching,
    stopLocalCaption: async (options) => void stops.push(options),
    alert: (text) => void alerts.push(text),
    confirm: async () => answers.confirm,
    client: {
      loadCaptionConfig: async () => ({ config: { ...web }, planAccess: { hasAccess: true }, scanSettings: null }),
      loadAllPendingCaptions: async () => [],
      loadReviewedCaptions: async () => page([], false),
      ...overrides,
    },
  });
  return { ws, alerts, stops, answers };
}

// Announcements are page-wide: each test starts from a consumed state.
beforeEach(() => {
  for (const mode of ["web", "local"] as const) {
    cancelExpectedSwitch(mode);
    forgetAnnouncedMode(mode);
  }
});

describe("refreshes", () => {
  it("the newest refresh wins, and handled items stay hidden while the service still lists them", async () => {
    const first = deferred<unknown[]>();
    let calls = 0;
    const { ws } = workspace({ loadAllPendingCaptions: () => (++calls === 1 ? first.promise : Promise.resolve([{ id: "a" }, { id: "b" }])) });
    const older = ws.refresh();
    ws.markHandled(["a"]);
    await ws.refresh();
    first.resolve([{ id: "stale" }]);
    await older;
    expect(ws.pending.value.map((p) => p.id)).toEqual(["b"]);
  });

  it("a refresh after scrolling reaches back to the oldest item loaded, no further", async () => {
    const times = Array.from({ length: 600 }, (_, i) => ({ id: `r${String(i).padStart(3, "0")}`, reviewedAt: `2026-01-01T00:${String(599 - i).padStart(3, "0")}` }));
    const load = vi.fn(async (c: Cursor | null) => {
      const from = c ? times.findIndex((t) => t.id === c.beforeId) + 1 : 0;
      return page(times.slice(from, from + 100), from + 100 < times.length);
    });
    const before = times.slice(0, 250);
    const refreshed = await refreshReviewed(load, before, true);
    expect(load).toHaveBeenCalledTimes(3);
    expect(refreshed.items).toHaveLength(300);
    expect((await refreshReviewed(load, before, false)).items).toHaveLength(100);
  });

  it("searches 250 ms after the last key, and at once when emptied", async () => {
    vi.useFakeTimers();
    const queries: unknown[] = [];
    const { ws } = workspace({ loadReviewedCaptions: async (_: unknown, o: { q?: string }) => (queries.push(o.q), page([], false)) });
    for (const text of ["a", "ad", "ada"]) {
      ws.setSearch(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(queries).toEqual([]);
    await vi.advanceTimersByTimeAsync(250);
    expect(queries).toEqual(["ada"]);
    ws.setSearch("");
    await vi.advanceTimersByTimeAsync(0);
    expect(queries).toEqual(["ada", ""]);
    vi.useRealTimers();
  });
});

describe("mode poll", () => {
  it("tells a change made elsewhere once", async () => {
    let config: Record<string, unknown> = web;
    const { ws, alerts } = workspace({ loadCaptionConfig: async () => ({ config, planAccess: null, scanSettings: null }) });
    await ws.becameVisible();
    await ws.modePoll();
    config = local;
    await ws.modePoll();
    await ws.modePoll();
    expect(alerts).toEqual([LOCAL_MODE_TEXT]);
    expect(ws.config.value?.localCaptionActive).toBe(true);
  });

  it("stops this Mac's watcher without telling the service when the service says web", async () => {
    const { ws, alerts, stops } = workspace({}, true);
    await ws.becameVisible();
    await ws.modePoll();
    await ws.modePoll();
    expect(stops).toEqual([{ notifyServer: false }, { notifyServer: false }]);
    expect(alerts).toEqual([WEB_MODE_TEXT]);
  });

  it("drops an answer that arrives after local mode was started here", async () => {
    const answer = deferred<{ config: Record<string, unknown>; planAccess: null; scanSettings: null }>();
    const { ws, alerts } = workspace({ loadCaptionConfig: () => answer.promise });
    ws.config.value = { ...web };
    const poll = ws.modePoll();
    bumpCaptionModeEpoch();
    answer.resolve({ config: local, planAccess: null, scanSettings: null });
    await poll;
    expect(ws.config.value.localCaptionActive).toBe(false);
    expect(alerts).toEqual([]);
  });
});

describe("the AI-Caption switch", () => {
  it("turning off with items pending asks; No changes nothing and shows no error", async () => {
    const toggles: unknown[] = [];
    const { ws, answers } = workspace({
      toggleCaption: async (_: unknown, enabled: boolean, options: unknown) => {
        toggles.push([enabled, options]);
        throw new CaptionServiceError("Pending items would be cleared.", "caption_queue_not_empty", 409);
      },
    });
    ws.config.value = { ...web };
    answers.confirm = false;
    await ws.toggleAiCaption();
    expect(toggles).toEqual([[false, undefined]]);
    expect(ws.config.value).toEqual(web);
    expect(ws.error.value).toBe("");
    expect(ws.busy.value).toBeNull();
  });

  it("turning on while local runs announces web once and stops local without the service", async () => {
    const { ws, alerts, stops } = workspace({ toggleCaption: async () => ({ config: web, planAccess: null }) });
    ws.config.value = { ...local };
    await ws.toggleAiCaption();
    expect(alerts).toEqual([WEB_MODE_TEXT]);
    expect(stops).toEqual([{ notifyServer: false }]);
    await ws.becameVisible();
    await ws.modePoll();
    expect(alerts).toEqual([WEB_MODE_TEXT]);
  });
});

describe("Local AI Caption start", () => {
  function control(toggle: (enabled: unknown, options: unknown) => Promise<unknown>, confirm = true) {
    const alerts: string[] = [];
    const saved: unknown[] = [];
    const calls: unknown[] = [];
    const c = createLocalCaptionControl({
      session: () => session,
      saveSettings: async (patch) => void saved.push(patch),
      alert: (text) => void alerts.push(text),
      confirm: async () => confirm,
      api: {
        loadCaptionConfig: async () => ({ config: web, planAccess: null, scanSettings: null }),
        toggleCaption: (async (_: unknown, enabled: unknown, options: unknown) => (calls.push([enabled, options]), toggle(enabled, options))) as never,
      },
    });
    return { c, alerts, saved, calls };
  }
  const queueNotEmpty = () => Promise.reject(new CaptionServiceError("Pending", "caption_queue_not_empty", 409));

  it("asks before clearing the queue, then saves the local source and tells the switch once", async () => {
    let first = true;
    const { c, alerts, saved, calls } = control(() => (first ? ((first = false), queueNotEmpty()) : Promise.resolve({ config: local })));
    expect(await c.startLocalCaption()).toBe(true);
    expect(calls).toEqual([
      [false, { localCaptionActive: true }],
      [false, { localCaptionActive: true, confirmClearQueue: true }],
    ]);
    expect(saved).toEqual([{ captionWatchSource: "local", localCaptionWatching: true }]);
    expect(alerts).toEqual([LOCAL_MODE_TEXT]);
    expect(shouldAnnounceMode("local")).toBe(false);
  });

  it.each([
    ["No to the question", queueNotEmpty, false, []],
    ["another refusal", () => Promise.reject(new CaptionServiceError("Plan ended")), true, ["Plan ended"]],
  ])("%s saves nothing and keeps a later change announced", async (_, toggle, confirm, shown) => {
    const { c, alerts, saved } = control(toggle, confirm);
    expect(await c.startLocalCaption()).toBe(false);
    expect(saved).toEqual([]);
    expect(alerts).toEqual(shown);
    expect(shouldAnnounceMode("local")).toBe(true);
  });

  it("stop tells the service unless asked not to", async () => {
    const { c, saved, calls } = control(() => Promise.resolve({ config: web }));
    await c.stopLocalCaption();
    await c.stopLocalCaption({ notifyServer: false });
    expect(calls).toEqual([[undefined, { localCaptionActive: false }]]);
    expect(saved).toEqual([{ localCaptionWatching: false }, { localCaptionWatching: false }]);
  });
});

it("reads the local jobs from the page's one job store, after its pending writes", async () => {
  const store = memoryStore({ [jobsKey(session.serverUrl)]: [] });
  bindStorageServices({ keeper: {} as StorageKeeper, store });
  const job = { localPath: "/Users/ann/Watch/a.jpg", localName: "a.jpg", remoteName: ".ferrylane-local-scan-a.jpg", uploadedAt: 1, appliedAt: null };
  const write = deferred<void>();
  const written = localCaptionJobStore(store).updateLocalCaptionJobs(session.serverUrl, async () => {
    await write.promise;
    return { jobs: [job], result: undefined };
  });
  const { ws } = workspace();
  const reloaded = ws.reloadLocalJobs();
  write.resolve();
  await Promise.all([written, reloaded]);
  expect(ws.localPathFor("/Storage/In/.ferrylane-local-scan-a.jpg")).toBe(job.localPath);
});
