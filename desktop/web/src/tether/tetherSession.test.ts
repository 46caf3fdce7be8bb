import { signal } from "@preact/signals";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import { createMainApp } from "../app/mainApp";
import { listenMainWindowEvents } from "../app/mainEvents";
import { createSessionKeeper, type Session } from "../app/session";
import { createSettingsModule } from "../app/settingsStore";
import type { SignInService } from "../app/signInService";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { memoryStore } from "../shell/keyValueStore";
import { createTetherSession, shotsKept } from "./tetherSession";

let shell: FakeShell;
let restore: () => void;
let stop: (() => void) | undefined;
beforeEach(() => {
  shell = createFakeShell();
  for (const command of ["present_status_alert", "play_notification_sound", "update_tray_menu", "stop_tether_ftp", "start_tether_ftp"]) shell.handle(command, () => ({ running: false }));
  shell.handle("read_local_rename_metadata", () => ({}));
  restore = shell.install("main");
});
afterEach(() => {
  stop?.();
  restore();
});

const settle = () => new Promise((r) => setTimeout(r, 0));
const called = (command: string) => shell.calls.filter((c) => c.command === command).map((c) => c.args);

async function mainWindow(appSettings: Partial<AppSettings> = {}) {
  const store = memoryStore({ appSettings });
  const settings = createSettingsModule(store);
  const keeper = createSessionKeeper({ apiBase: "https://api.test", websiteUrl: "https://site.test", saveSession: settings.saveSession });
  const signIn = { signOutOfService: vi.fn(async () => {}) } as unknown as SignInService;
  const app = createMainApp({ settings, keeper, signIn, loadFeatures: async () => ({ watch: true, sync: true, caption: true }), isFolder: async () => true });
  app.settings.value = await settings.loadSettings();
  stop = await listenMainWindowEvents({ app, settings, store });
  return { app, store, settings };
}

describe("the main window's tether session", () => {
  it("counts each ingested photo, keeps the newest 500 shots and drops removed ones", async () => {
    const { app } = await mainWindow();
    for (let i = 1; i <= shotsKept + 1; i++) shell.fire("tether-file-received", { name: `P${i}.JPG`, path: `/t/P${i}.JPG`, size: 1, at: i });
    await vi.waitFor(() => expect(app.tether.tetherCount.value).toBe(shotsKept + 1));
    const shots = app.tether.tetherShots.value;
    expect(shots).toHaveLength(shotsKept);
    expect(shots[0]).toEqual({ id: "/t/P2.JPG", name: "P2.JPG", path: "/t/P2.JPG", at: 2 });
    expect(app.tether.lastTether.value).toEqual({ name: "P501.JPG", path: "/t/P501.JPG", at: 501 });
    shell.fire("tether-shots-removed", { paths: ["/t/P2.JPG", "/t/P501.JPG", 7] });
    await settle();
    expect(app.tether.tetherShots.value.map((s) => s.name).slice(0, 1)).toEqual(["P3.JPG"]);
    expect(app.tether.tetherShots.value).toHaveLength(shotsKept - 2);
  });

  it("a renamed photo becomes the shot under its new name", async () => {
    const { app } = await mainWindow({ tetherIngestRename: true });
    shell.handle("rename_local_file_to", (args) => `/t/${(args as { fileName: string }).fileName}`);
    shell.fire("tether-file-received", { name: "DSC_0001.JPG", path: "/t/DSC_0001.JPG", size: 1, at: 5 });
    await vi.waitFor(() => expect(app.tether.lastTether.value?.name).toBe("DSC_0001_0001.JPG"));
  });

  it("the user's start sends the settings, saves tethering on and starts the count again", async () => {
    const { app, store } = await mainWindow();
    app.session.value = { memberId: "mem_1" } as Session;
    app.tether.tetherCount.value = 4;
    const wanted = normalizeAppSettings({ tetherFolder: "/t", tetherPassword: "pw", tetherKeepOnCard: false, tetherMode: "usb" });
    await app.tether.onStartTether(wanted);
    expect(called("start_tether_ftp")).toEqual([
      { folder: "/t", port: 2121, username: "camera", password: "pw", mode: "usb", ethernetService: null, deleteFromCard: true },
    ]);
    expect((store.values.get("appSettings") as AppSettings).tethering).toBe(true);
    expect(app.tether.tetherCount.value).toBe(0);
    await app.tether.onStopTether();
    expect(called("stop_tether_ftp").length).toBeGreaterThan(0);
    expect((store.values.get("appSettings") as AppSettings).tethering).toBe(false);
  });

  it("stop-all and sign-out stop the camera server", async () => {
    const { app } = await mainWindow({ tethering: true, tetherFolder: "/t" });
    await app.stopAll();
    expect(called("stop_tether_ftp")).toHaveLength(1);
    expect(app.settings.value.tethering).toBe(false);
    await app.signOutByUser();
    expect(called("stop_tether_ftp")).toHaveLength(2);
  });

  it("follows the session, the settings and the main screen", async () => {
    const session = signal<Session | null>(null);
    const settings = signal(normalizeAppSettings({ tethering: true, tetherFolder: "/t", tetherPassword: "pw" }));
    const onScreen = signal(true);
    const log: string[] = [];
    const tether = createTetherSession({
      commands: { start: async (s) => void log.push(`start ${s.tetherPort}`), stop: async () => void log.push("stop") },
      session,
      settings,
      saveSettings: async () => {},
    });
    const unfollow = tether.followSettings(() => onScreen.value);
    await tether.run.settled();
    session.value = { memberId: "mem_1" } as Session;
    await tether.run.settled();
    settings.value = { ...settings.value, tetherPort: 2200 };
    await tether.run.settled();
    onScreen.value = false;
    await tether.run.settled();
    unfollow();
    expect(log).toEqual(["stop", "stop", "start 2121", "stop", "start 2200", "stop"]);
  });
});
