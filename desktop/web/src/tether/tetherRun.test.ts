import { describe, expect, it, vi } from "vitest";
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import { createTetherRun, type TetherWish } from "./tetherRun";

function setup({ failStart = false } = {}) {
  const log: string[] = [];
  const saved: Partial<AppSettings>[] = [];
  const run = createTetherRun({
    async start(settings) {
      log.push(`start ${settings.tetherFolder}:${settings.tetherPort}:${settings.tetherKeepOnCard}`);
      if (failStart) throw "Port 2121 is in use";
    },
    async stop() {
      log.push("stop");
      throw "not running";
    },
    async saveSettings(patch) {
      saved.push(patch);
    },
  });
  return { run, log, saved };
}

const on: Partial<AppSettings> = { tethering: true, tetherFolder: "/Users/ann/Tether" };
const wish = (settings: Partial<AppSettings>, member: string | null = "mem_1", onScreen = true): TetherWish => ({
  member,
  onScreen,
  settings: normalizeAppSettings(settings),
});

describe("the tether run", () => {
  it.each<[string, TetherWish, TetherWish, string[]]>([
    ["a changed port restarts", wish(on), wish({ ...on, tetherPort: 2200 }), ["stop", "start /Users/ann/Tether:2121:true", "stop", "start /Users/ann/Tether:2200:true"]],
    ["a changed memory-card choice restarts", wish(on), wish({ ...on, tetherKeepOnCard: false }), ["stop", "start /Users/ann/Tether:2121:true", "stop", "start /Users/ann/Tether:2121:false"]],
    ["another member restarts", wish(on), wish(on, "mem_2"), ["stop", "start /Users/ann/Tether:2121:true", "stop", "start /Users/ann/Tether:2121:true"]],
    ["a change of another setting does nothing", wish(on), wish({ ...on, tetherPlaySound: true, workspace: "viewer" }), ["stop", "start /Users/ann/Tether:2121:true"]],
    ["signing out stops", wish(on), wish(on, null), ["stop", "start /Users/ann/Tether:2121:true", "stop"]],
    ["leaving the main screen stops", wish(on), wish(on, "mem_1", false), ["stop", "start /Users/ann/Tether:2121:true", "stop"]],
    ["tethering off stops", wish(on), wish({ ...on, tethering: false }), ["stop", "start /Users/ann/Tether:2121:true", "stop"]],
    ["a blank folder stops", wish(on), wish({ ...on, tetherFolder: "  " }), ["stop", "start /Users/ann/Tether:2121:true", "stop"]],
    ["off twice stops once", wish({}), wish({ tetherPlaySound: true }), ["stop"]],
  ])("%s", async (_case, first, second, expected) => {
    const { run, log } = setup();
    run.follow(first);
    await run.settled();
    run.follow(second);
    await run.settled();
    expect(log).toEqual(expected);
  });

  it("a failed start is logged and saves tethering off", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { run, saved } = setup({ failStart: true });
    run.follow(wish(on));
    await run.settled();
    expect(warn).toHaveBeenCalledWith("[tether] start failed", "Port 2121 is in use");
    expect(saved).toEqual([{ tethering: false }]);
    warn.mockRestore();
  });

  it("the user's start answers the run's start, once", async () => {
    const { run, log } = setup();
    const started = run.startNow(wish(on));
    run.follow(wish(on));
    await started;
    await run.settled();
    expect(log).toEqual(["stop", "start /Users/ann/Tether:2121:true"]);
  });

  it("the user's failed start rejects with the back end's text", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { run } = setup({ failStart: true });
    await expect(run.startNow(wish(on))).rejects.toBe("Port 2121 is in use");
    vi.restoreAllMocks();
  });

  it("wishes that come quickly apply in order, and only the newest starts", async () => {
    const { run, log } = setup();
    run.follow(wish(on));
    run.follow(wish({ ...on, tetherPort: 2200 }));
    await run.settled();
    expect(log).toEqual(["stop", "stop", "start /Users/ann/Tether:2200:true"]);
  });
});
