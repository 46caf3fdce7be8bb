import { afterEach, describe, expect, it } from "vitest";
import { createFakeShell } from "../../shell/fakeShell";
import { installBridge } from "../../shell/ipc";
import { memoryStore } from "../../shell/keyValueStore";
import { readUsageSession, shellPanelDeps } from "./panelServices";

afterEach(() => installBridge(undefined));

describe("panel services", () => {
  it.each([
    [{ accessToken: "t", username: "u", serverUrl: "https://s", email: "e" }, { accessToken: "t", username: "u", serverUrl: "https://s" }],
    [{ accessToken: "t", username: "u" }, null],
    [null, null],
  ])("reads the session %j as %j", (stored, expected) => expect(readUsageSession(stored)).toEqual(expected));

  it("reads the stored settings normalised and saves a stop through the settings module", async () => {
    const store = memoryStore({ appSettings: { watching: true, uploading: true, uploadLocalFolder: "/Users/me/Out", appearance: "dark" } });
    const deps = shellPanelDeps(store);
    const loaded = await deps.loadSettings();
    expect([loaded.watching, loaded.uploading, loaded.watchFolder, loaded.uploadLocalFolder]).toEqual([true, true, "/Storage", "/Users/me/Out"]);
    await deps.saveSettings({ uploading: false });
    expect(store.values.get("appSettings")).toMatchObject({ watching: true, uploading: false, appearance: "dark", workspace: "watch" });
    expect(store.saves).toBe(1);
    await expect(deps.loadSession()).resolves.toBeNull();
  });

  it("hides its own window", async () => {
    const shell = createFakeShell();
    shell.install("status-bar");
    shell.handle("window.hide", () => null);
    await shellPanelDeps(memoryStore()).hideWindow();
    expect(shell.calls).toEqual([{ label: "status-bar", command: "window.hide", args: { label: "status-bar" } }]);
  });
});
