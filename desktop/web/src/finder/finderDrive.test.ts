import { describe, expect, it, vi } from "vitest";
import { defaultAppSettings, type AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import {
  addFailedText,
  checkMacosVersion,
  createFinderDriveControl,
  createFinderQuestion,
  finderDeclinedText,
  finderRequiredText,
  type Invoke,
} from "./finderDrive";

const session: Session = {
  accessToken: "app-token", expiresAt: 0, authType: "proxied", serverUrl: "https://storage.example", username: "demo",
  memberId: "m1", email: "demo@x", memberstackToken: "mt",
};

// An invoke whose answers the test settles by command, in call order.
function scriptedInvoke() {
  const calls: Array<{ command: string; args?: Record<string, unknown>; settle: (value: unknown, failed?: boolean) => void }> = [];
  const invoke: Invoke = (command, args) =>
    new Promise((resolve, reject) => {
      calls.push({ command, args, settle: (value, failed) => (failed ? reject(value) : resolve(value as never)) });
    });
  return { invoke, calls };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function control(invoke: Invoke, direct: Partial<Session> = { directApiKey: "key" }) {
  return createFinderDriveControl({
    invoke,
    directSession: async (s) => Object.assign(s, direct),
    planKey: async () => "basic",
    appApiBase: "https://app.example",
  });
}

describe("keeping the drive in step with the setting", () => {
  it("starts with the direct credentials and reports the drive's message", async () => {
    const { invoke, calls } = scriptedInvoke();
    const running = control(invoke, { directJwt: "jwt" }).syncFinderDrive({ ...session }, true);
    await flush();
    expect(calls[0]?.command).toBe("start_file_provider");
    expect(calls[0]?.args).toEqual({
      serverUrl: "https://storage.example", apiKey: null, accessToken: "jwt", appToken: "app-token", username: "demo",
      appApiBase: "https://app.example", planKey: "basic",
    });
    calls[0]?.settle({ running: true, port: 5, message: "Ferry Lane is in the Finder sidebar." });
    expect(await running).toEqual({ error: null, message: "Ferry Lane is in the Finder sidebar." });
  });

  it("a quick on and off stops the drive and reports nothing", async () => {
    const { invoke, calls } = scriptedInvoke();
    const drive = control(invoke);
    const on = drive.syncFinderDrive({ ...session }, true);
    await flush();
    const off = drive.syncFinderDrive({ ...session }, false);
    calls[0]?.settle({ message: "Ferry Lane is in the Finder sidebar." });
    calls[1]?.settle(null);
    expect(await on).toBeNull();
    expect(await off).toBeNull();
    expect(calls.map((c) => c.command)).toEqual(["start_file_provider", "stop_file_provider"]);
  });

  it.each([
    ["", addFailedText],
    ["   ", addFailedText],
    [new Error(""), addFailedText],
    [new Error("Could not connect directly."), "Could not connect directly."],
    ["Ferry Lane in Finder needs macOS 13 or later.", "Ferry Lane in Finder needs macOS 13 or later."],
  ])("a failed start (%j) reports %j", async (failure, text) => {
    const { invoke, calls } = scriptedInvoke();
    const running = control(invoke).syncFinderDrive({ ...session }, true);
    await flush();
    calls[0]?.settle(failure, true);
    expect(await running).toEqual({ error: text, message: null });
  });

  it("only the newest of two starts reports", async () => {
    const { invoke, calls } = scriptedInvoke();
    const drive = control(invoke);
    const first = drive.syncFinderDrive({ ...session }, true);
    await flush();
    const second = drive.syncFinderDrive({ ...session, accessToken: "renewed" }, true);
    await flush();
    calls[0]?.settle("late failure", true);
    calls[1]?.settle({ message: "Ferry Lane is in the Finder sidebar." });
    expect(await first).toBeNull();
    expect(await second).toEqual({ error: null, message: "Ferry Lane is in the Finder sidebar." });
  });
});

describe("macOS version gate", () => {
  it.each([
    [{ supported: false, version: "12.6" }, "Ferry Lane needs Finder, and Finder needs macOS 13 or later. This Mac is running macOS 12.6. Update macOS before the app will work."],
    [{ supported: false, version: " " }, "Ferry Lane needs Finder, and Finder needs macOS 13 or later. This Mac is running an older version of macOS. Update macOS before the app will work."],
  ])("%j blocks with its warning", async (reply, text) => {
    const warn = vi.fn(async () => undefined);
    expect(await checkMacosVersion({ invoke: async () => reply as never, warn })).toBe(text);
    expect(warn).toHaveBeenCalledWith(text, "Update macOS");
  });

  it("a supported Mac, or a failing check, lets the application start", async () => {
    const warn = vi.fn(async () => undefined);
    expect(await checkMacosVersion({ invoke: async () => ({ supported: true, version: "14.1" }) as never, warn })).toBeNull();
    expect(await checkMacosVersion({ invoke: () => Promise.reject("no such command"), warn })).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("first-run Finder question", () => {
  function question(answers: boolean[]) {
    const asked: string[] = [];
    const saved: Array<Partial<AppSettings>> = [];
    const ask = createFinderQuestion({
      ask: async (message, title, ok, cancel) => {
        asked.push(`${title}|${message}|${ok}|${cancel}`);
        return answers.shift() ?? false;
      },
      warn: async (message, title) => void asked.push(`${title}|${message}`),
      save: async (patch) => (saved.push(patch), { ...defaultAppSettings(), ...patch }),
    });
    return { ask, asked, saved };
  }
  const ask = `Finder is required|${finderRequiredText}|Allow in Finder|Not now`;

  it("allowed at once saves the drive on", async () => {
    const q = question([true]);
    expect((await q.ask(defaultAppSettings()))?.finderDrive).toBe(true);
    expect(q.asked).toEqual([ask]);
    expect(q.saved).toEqual([{ finderDrive: true, finderDriveAsked: true }]);
  });

  it("declined once warns and asks again; declined twice saves nothing and waits for the next start", async () => {
    const twice = question([false, false]);
    expect(await twice.ask(defaultAppSettings())).toBeNull();
    expect(twice.asked).toEqual([ask, `Finder is required|${finderDeclinedText}`, ask]);
    expect(twice.saved).toEqual([]);
    expect(await twice.ask(defaultAppSettings())).toBeNull();
    expect(twice.asked).toHaveLength(3);  // once per page

    const second = question([false, true]);
    expect((await second.ask(defaultAppSettings()))?.finderDriveAsked).toBe(true);
  });

  it("with the drive already on it only records the question as asked", async () => {
    const q = question([]);
    await q.ask({ ...defaultAppSettings(), finderDrive: true });
    expect(q.asked).toEqual([]);
    expect(q.saved).toEqual([{ finderDriveAsked: true }]);
    const done = question([]);
    expect(await done.ask({ ...defaultAppSettings(), finderDriveAsked: true })).toBeNull();
    expect(done.asked).toEqual([]);
  });
});
