import { describe, expect, it, vi } from "vitest";
import type { Session } from "../app/session";
import { assignSyncSource, type AssignSourceDeps } from "./assignSource";

const session = { accessToken: "t", username: "demo", serverUrl: "https://storage.ferrylane.localhost" } as Session;

function deps(overrides: Partial<AssignSourceDeps> = {}) {
  return {
    session: () => session,
    saveSettings: vi.fn(async () => undefined),
    openWorkspace: vi.fn(async () => undefined),
    confirmed: vi.fn(),
    failed: vi.fn(),
    saveWatchFolder: vi.fn(async (_s: unknown, folder: string) => `${folder}`),
    ...overrides,
  };
}

describe("the Finder's assign-source action for sync", () => {
  it.each([
    ["sync", true],
    ["both", false],
  ])("role %s saves the folder, ends local sync and hands it on", async (role, opens) => {
    const d = deps();
    await assignSyncSource({ path: " /Storage/In ", role }, d);
    expect(d.saveWatchFolder).toHaveBeenCalledWith(session, "/Storage/In");
    expect(d.saveSettings).toHaveBeenCalledWith({ localSyncWatching: false, localSyncFolder: "" });
    expect(d.confirmed).toHaveBeenCalledWith("/Storage/In");
    expect(d.openWorkspace).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it.each<[unknown, string, Partial<AssignSourceDeps>?]>([
    [{ path: "/Storage/Sent/2024", role: "sync" }, "Sent, Failed, and Rejected cannot be the sync source."],
    [{ path: "/Storage/In", role: "sync" }, "Sign in to set this folder.", { session: () => null }],
    [{ path: "/Storage/In", role: "both" }, "Could not set the sync source.", { saveWatchFolder: vi.fn(async () => Promise.reject(new Error(""))) }],
    [{ path: "/Storage/In", role: "sync" }, "Could not save watch folder (500)", { saveWatchFolder: vi.fn(async () => Promise.reject(new Error("Could not save watch folder (500)"))) }],
  ])("%j fails with %s", async (payload, message, overrides = {}) => {
    const d = deps(overrides);
    await assignSyncSource(payload, d);
    expect(d.failed).toHaveBeenCalledWith(message);
    expect(d.confirmed).not.toHaveBeenCalled();
    expect(d.openWorkspace).not.toHaveBeenCalled();
  });

  it.each([{ path: "", role: "sync" }, { path: "/Storage/In", role: "caption" }, null])("ignores %j", async (payload) => {
    const d = deps();
    await assignSyncSource(payload, d);
    expect(d.failed).not.toHaveBeenCalled();
    expect(d.saveWatchFolder).not.toHaveBeenCalled();
  });
});
