import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { memoryStore } from "../shell/keyValueStore";
import { createMainApp } from "./mainApp";
import { createCameraWatch, listenMainWindowEvents } from "./mainEvents";
import { createSessionKeeper } from "./session";
import { createSettingsModule } from "./settingsStore";
import { quotaMessage, resetQuotaNotices } from "../storage/quotaNotice";
import type { SignInService } from "./signInService";

let shell: FakeShell;
let restore: () => void;
let stop: () => void;
beforeEach(() => {
  shell = createFakeShell();
  for (const command of ["present_status_alert", "play_notification_sound", "update_tray_menu"]) shell.handle(command, () => null);
  restore = shell.install("main");
});
afterEach(() => {
  stop?.();
  restore();
});

async function setup(appSettings: Record<string, unknown> = {}) {
  const store = memoryStore({ appSettings });
  const settings = createSettingsModule(store);
  const keeper = createSessionKeeper({ apiBase: "https://api.test", websiteUrl: "https://site.test", saveSession: settings.saveSession });
  const signIn = { signOutOfService: vi.fn(async () => {}) } as unknown as SignInService;
  const app = createMainApp({ settings, keeper, signIn, loadFeatures: async () => ({ watch: true, sync: true, caption: true }), isFolder: async () => true });
  let now = 1_000_000;
  stop = await listenMainWindowEvents({ app, settings, store, now: () => now });
  return { app, store, settings, advance: (ms: number) => void (now += ms) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const sent = () =>
  shell.calls.filter((c) => c.command !== "update_tray_menu").map((c) => (c.command === "play_notification_sound" ? "sound" : c.args));

describe("alerts from back-end events", () => {
  it("a Finder arrival alerts once per sleep period, with sound and text as the settings say", async () => {
    const { advance } = await setup({ downloadAlertSleepMinutes: 5, playSound: false });
    for (const name of ["a.jpg", "b.jpg"]) {
      shell.fire("finder-file-arrived", { name });
      await settle();
      advance(30_000);
    }
    advance(5 * 60_000);
    shell.fire("finder-file-arrived", { name: "c.jpg" });
    await settle();
    expect(sent()).toEqual([
      { title: "File downloaded", body: "a.jpg" },
      { title: "File downloaded", body: "c.jpg" },
    ]);
  });

  it.each([
    [{ name: "x.jpg", message: "Disk full" }, "x.jpg: Disk full"],
    [{ name: " ", message: "" }, "A file: Could not send it to the folder on this Mac."],
    [null, "A file: Could not send it to the folder on this Mac."],
  ])("a failed relay %j alerts %j", async (payload, body) => {
    await setup();
    shell.fire("finder-watch-relay-failed", payload);
    await settle();
    expect(sent()).toEqual([{ title: "Could not send the file", body }]);
  });

  it("a camera that goes away alerts once; a first not-connected event does not", async () => {
    await setup({ tetherDisconnectSound: true, tetherDisconnectAlert: true });
    for (const payload of [{ connected: false, state: "waiting" }, { connected: true }, { state: "ready" }, { connected: false, state: "waiting" }, { connected: false }]) {
      shell.fire("tether-camera", payload);
      await settle();
    }
    expect(sent()).toEqual(["sound", { title: "Camera disconnected", body: "The tethered camera is no longer connected." }]);
  });

  it.each([
    [[{ connected: true }, { connected: false, state: "connecting" }], [false, true]],
    [[{ state: "ready" }, { state: "ready" }, { connected: false }], [false, false, true]],
    [[{ connected: false }, {}], [false, false]],
  ])("camera events %j end a connection at %j", (events, lost) => {
    const watch = createCameraWatch();
    expect(events.map((e) => watch(e))).toEqual(lost);
  });
});

describe("window events", () => {
  it("shows the back end's storage limit as a quota notice of its kind", async () => {
    resetQuotaNotices();
    const boxes: unknown[] = [];
    shell.handle("dialog.message", (args) => void boxes.push(args));
    await setup();
    shell.fire("storage-limit", { kind: "bandwidth", planKey: "enterprise", message: "" });
    await settle();
    expect(boxes).toEqual([{ message: quotaMessage("storage", "enterprise"), title: "Uploads stopped", kind: "warning" }]);
    resetQuotaNotices();
    shell.fire("storage-limit", { kind: "download", planKey: "advanced", message: "Over the limit." });
    await settle();
    expect(boxes[1]).toEqual({ message: "Over the limit.", title: "Downloads stopped", kind: "warning" });
  });

  it("reloads settings, follows the panel's and the tray's stop, and remembers the photo editor", async () => {
    const { app, store } = await setup({ watching: true, uploading: true });
    await app.start();
    await store.set("appSettings", { watching: true, uploading: true, playSound: false });
    shell.fire("app-settings-changed");
    await settle();
    expect(app.settings.value.playSound).toBe(false);

    shell.fire("status-bar-watch", { kind: "upload", action: "stop" });
    await settle();
    expect([app.settings.value.watching, app.settings.value.uploading]).toEqual([true, false]);
    shell.fire("tray-stop-request");
    await settle();
    expect(app.settings.value.watching).toBe(false);

    shell.fire("tether-remember-editor", { path: "/Applications/Editor.app" });
    shell.fire("tether-remember-editor", { path: "" });
    await settle();
    expect((store.values.get("appSettings") as { photoEditorPath: string }).photoEditorPath).toBe("/Applications/Editor.app");
  });

  it("sends the tray summary once start-up has finished, and stops listening when asked", async () => {
    const { app } = await setup();
    const tray = () => shell.calls.filter((c) => c.command === "update_tray_menu").map((c) => c.args);
    expect(tray()).toEqual([]);
    await app.start();
    app.downloadCount.value = 2;
    expect(tray()).toEqual([
      { watching: false, sessionCount: 0, signedIn: false },
      { watching: false, sessionCount: 2, signedIn: false },
    ]);
    stop();
    app.downloadCount.value = 3;
    shell.fire("finder-watch-relay-failed", { name: "x.jpg", message: "No" });
    await settle();
    expect(tray()).toHaveLength(2);
    expect(sent()).toEqual([]);
  });
});

describe("files dragged onto the window", () => {
  const step = (type: string, paths: string[]) => shell.fire("window-file-drag", { type, paths, x: 40, y: 30 }, "main");

  it("a folder dragged in shows the overlay, leaving hides it, and a drop opens it in the viewer", async () => {
    const { app } = await setup();
    await app.signedIn({ accessToken: "t", expiresAt: Date.now() + 3_600_000, authType: "proxied", serverUrl: "https://s", username: "demo", memberId: "m", email: "d@x", memberstackToken: "" });
    step("enter", ["/Users/me/Shoot"]);
    await settle();
    expect(app.dropOverlay.value).toBe(true);
    step("leave", ["/Users/me/Shoot"]);
    await settle();
    expect(app.dropOverlay.value).toBe(false);
    step("enter", ["/Users/me/Shoot"]);
    step("over", ["/Users/me/Shoot"]);
    step("drop", ["/Users/me/Shoot"]);
    await settle();
    await settle();
    expect([app.dropOverlay.value, app.viewerRequest.value]).toEqual([false, { id: 1, path: "/Users/me/Shoot", source: "local" }]);
  });
});
