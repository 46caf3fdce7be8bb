import { signal } from "@preact/signals";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings, type AppSettings } from "./appSettings";
import { createLocalCaptionOwner } from "./localCaptionOwner";
import type { Session } from "./session";
import { bumpCaptionModeEpoch, WEB_MODE_TEXT } from "../caption/captionMode";
import type { LocalCaptionWatcherOptions } from "../caption/local/localCaptionWatcher";
import { testSession } from "../storage/testing/fakeService";
import { manualClock, settle } from "../storage/testing/watchFixture";

const local: Partial<AppSettings> = { captionWatchSource: "local", localCaptionWatching: true, localCaptionFolder: "/Users/ann/Watch" };

function owned(extra: Partial<AppSettings> = local, config: () => Promise<Record<string, unknown>> = async () => ({ enabled: false })) {
  const session = signal<Session | null>(testSession());
  const settings = signal<AppSettings>({ ...defaultAppSettings(), ...extra });
  const clock = manualClock();
  const made: (LocalCaptionWatcherOptions & { start: ReturnType<typeof vi.fn>; stop: ReturnType<typeof vi.fn>; pollNow: ReturnType<typeof vi.fn>; updateSession: ReturnType<typeof vi.fn> })[] = [];
  let startFails = false;
  let wake = () => {};
  const saved: Partial<AppSettings>[] = [];
  const tellInactive = vi.fn(async () => undefined);
  const alert = vi.fn();
  const owner = createLocalCaptionOwner({
    session,
    settings,
    saveSettings: async (patch) => {
      saved.push(patch);
      settings.value = { ...settings.value, ...patch };
    },
    tellInactive,
    alert,
    clock,
    loadConfig: async () => ({ config: await config() }),
    onWakeUp: (poll) => ((wake = poll), () => {}),
    createWatcher: (options) => {
      const watcher = {
        ...options,
        start: vi.fn(async () => {
          if (startFails) throw new Error("no folder");
        }),
        stop: vi.fn(),
        pollNow: vi.fn(async () => undefined),
        updateSettings: vi.fn(),
        updateSession: vi.fn(),
      };
      made.push(watcher);
      return watcher;
    },
  });
  return { owner, session, settings, clock, made, saved, tellInactive, alert, wake: () => wake(), failStarts: () => (startFails = true) };
}

let current: ReturnType<typeof owned> | null = null;
afterEach(() => current?.owner.dispose());

describe("local caption watch owner", () => {
  it.each([
    ["a cloud source", { ...local, captionWatchSource: "cloud" as const }],
    ["watching off", { ...local, localCaptionWatching: false }],
    ["no folder", { ...local, localCaptionFolder: " " }],
    ["a destination folder not chosen", { ...local, localCaptionDestination: "folder" as const, localCaptionDestinationFolder: "" }],
  ])("runs no watch with %s", async (_name, extra) => {
    current = owned(extra);
    await settle();
    expect(current.made).toHaveLength(0);
  });

  it("starts one watch, even when the configuration cannot be loaded, and polls it on wake-up", async () => {
    current = owned(local, async () => {
      throw new Error("offline");
    });
    await settle();
    current.clock.advance(16_000);
    await settle();
    expect(current.made).toHaveLength(1);
    current.wake();
    expect(current.made[0]!.pollNow).toHaveBeenCalled();
  });

  it("steps aside when web captioning runs, announcing it once", async () => {
    let web = false;
    current = owned(local, async () => ({ enabled: web }));
    await settle();
    expect(current.made).toHaveLength(1);
    web = true;
    current.clock.advance(8_000);
    await settle();
    expect(current.made[0]!.stop).toHaveBeenCalled();
    expect(current.saved).toContainEqual({ localCaptionWatching: false });
    expect(current.alert).toHaveBeenCalledWith(WEB_MODE_TEXT);
  });

  it("drops a configuration answer that a mode switch overtook", async () => {
    let answer: (config: Record<string, unknown>) => void = () => {};
    current = owned(local, () => new Promise((resolve) => (answer = resolve)));
    bumpCaptionModeEpoch();
    answer({ enabled: true });
    await settle();
    expect(current.saved).toEqual([]);
  });

  it("starts one watch when the timer and a settings change supervise at once", async () => {
    const answers: ((config: Record<string, unknown>) => void)[] = [];
    current = owned(local, () => new Promise((resolve) => answers.push(resolve)));
    current.settings.value = { ...current.settings.value, captionReviewThumbMin: 200 };
    current.clock.advance(8_000);
    for (const answer of answers) answer({ enabled: false });
    await settle();
    expect(current.made).toHaveLength(1);
  });

  it("restarts on a new folder or alert setting, hands over a new session, and keeps other runs", async () => {
    current = owned();
    await settle();
    current.settings.value = { ...current.settings.value, captionReviewThumbMin: 200 };
    current.session.value = { ...current.session.value!, accessToken: "renewed" };
    await settle();
    expect(current.made).toHaveLength(1);
    expect(current.made[0]!.updateSession).toHaveBeenCalledWith(expect.objectContaining({ accessToken: "renewed" }));
    current.settings.value = { ...current.settings.value, localCaptionFolder: "/Users/ann/Other" };
    await settle();
    current.settings.value = { ...current.settings.value, alertOnUploadErrors: false };
    await settle();
    expect(current.made).toHaveLength(3);
    expect(current.made[1]!.stop).toHaveBeenCalled();
  });

  it("saves watching off and tells the service when a watch cannot start", async () => {
    current = owned();
    current.failStarts();
    await settle();
    expect(current.saved).toContainEqual({ localCaptionWatching: false });
    expect(current.tellInactive).toHaveBeenCalled();
  });

  it("keeps failures newest first, one per path, at most 100", async () => {
    current = owned();
    await settle();
    const report = current.made[0]!.onFailure!;
    for (let i = 0; i < 120; i++) report({ id: `x${i}`, name: "", path: `/p${i % 110}`, message: "m", code: null, title: "t", explanation: "", at: i });
    const failures = current.owner.failures.value;
    expect(failures).toHaveLength(100);
    expect(failures[0]!.id).toBe("x119");
    expect(new Set(failures.map((f) => f.path)).size).toBe(100);
  });
});
