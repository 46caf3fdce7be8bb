import { describe, expect, it, vi } from "vitest";
import { headerStacks } from "./headerLayout";
import { memoryStore } from "../shell/keyValueStore";
import { createMainApp, type FinderStartHooks } from "./mainApp";
import { createSessionKeeper, type Session } from "./session";
import { createSettingsModule } from "./settingsStore";
import type { SignInService } from "./signInService";

const now = 1_700_000_000_000;
const exchangeReply = (status: string, message = "") => ({
  status,
  message,
  sftpgo: { accessToken: "fresh", serverUrl: "https://s", username: "demo", expiresAt: (now + 3_600_000) / 1000 },
  member: { id: "m1", email: "demo@x" },
});

function setup(
  options: { stored?: Record<string, unknown>; replies?: object[]; checkForUpdates?: () => Promise<unknown>; finder?: FinderStartHooks; tellCaptionInactive?: (session: Session) => Promise<void>; isFolder?: (path: string) => Promise<boolean> } = {},
) {
  const store = memoryStore(options.stored ?? {});
  const settings = createSettingsModule(store);
  const replies = [...(options.replies ?? [])];
  const keeper = createSessionKeeper({
    apiBase: "https://api.test",
    websiteUrl: "https://site.test",
    saveSession: settings.saveSession,
    now: () => now,
    transport: {
      fetch: async () => {
        const next = replies.shift();
        const text = next ? JSON.stringify(next) : "<html>down</html>";
        return { status: next ? 200 : 502, ok: !!next, statusText: "", text: async () => text };
      },
      send: async () => ({}),
    },
  });
  const signIn = { signOutOfService: vi.fn(async () => {}) } as unknown as SignInService;
  const app = createMainApp({
    settings,
    keeper,
    signIn,
    loadFeatures: async () => ({ watch: true, sync: false, caption: true }),
    isFolder: options.isFolder ?? (async (path) => !path.includes(".")),
    checkForUpdates: options.checkForUpdates,
    finder: options.finder,
    tellCaptionInactive: options.tellCaptionInactive,
  });
  return { app, store, keeper, signIn };
}

const saved: Session = { accessToken: "old", expiresAt: now, authType: "proxied", serverUrl: "https://s", username: "demo", memberId: "m1", email: "demo@x", memberstackToken: "mt" };

describe("main application", () => {
  it("starts signed out without a saved session", async () => {
    const { app } = setup();
    await app.start();
    expect([app.loading.value, app.view.value]).toEqual([false, "login"]);
  });

  it("renews a saved session, stores its features and opens the saved workspace", async () => {
    const { app, store } = setup({ stored: { session: saved, appSettings: { workspace: "caption" } }, replies: [exchangeReply("ok")] });
    await app.start();
    expect(app.view.value).toBe("app");
    expect(app.session.value?.accessToken).toBe("fresh");
    expect((store.values.get("session") as Session).features).toEqual({ watch: true, sync: false, caption: true });
    expect([...app.opened.value]).toEqual(["caption"]);
  });

  it.each([
    [[exchangeReply("plan_required", "No desktop")], "No desktop", true],
    [[], "We lost connection, please log back in", false],
  ])("signs out when the saved session cannot be renewed", async (replies, message, plan) => {
    const { app, store } = setup({ stored: { session: saved, appSettings: { watching: true } }, replies });
    await app.start();
    expect([app.view.value, app.loginError.value, app.upgradeRequired.value]).toEqual(["login", message, plan]);
    expect(store.values.has("session")).toBe(false);
    expect((store.values.get("appSettings") as { watching: boolean }).watching).toBe(false);
  });

  it("gives one sign-out for two lost-session reports at once", async () => {
    const { app, signIn } = setup();
    await Promise.all([app.signOutLost("gone", false), app.signOutLost("gone", false)]);
    expect(signIn.signOutOfService).toHaveBeenCalledTimes(1);
  });

  it("signs out with the upgrade screen when the plan is lost during use", async () => {
    const { app } = setup({ replies: [exchangeReply("plan_required", "Plan ended")] });
    await app.signedIn({ ...saved, expiresAt: now + 10_000 });
    await app.refreshTick();
    expect([app.view.value, app.loginError.value, app.upgradeRequired.value]).toEqual(["login", "Plan ended", true]);
  });

  it("forgets opened workspaces when the user signs out", async () => {
    const { app } = setup();
    await app.signedIn(saved);
    await app.openWorkspace("sync");
    expect([...app.opened.value].sort()).toEqual(["sync", "watch"]);
    await app.signOutByUser();
    expect([...app.opened.value]).toEqual([]);
  });

  it.each([
    [["/Users/me/a.jpg", "/Users/me/Shoot"], { path: "/Users/me/Shoot", source: "local" }],
    [["/Storage/Clients"], { path: "/Storage/Clients", source: "storage" }],
    [["/Users/me/a.jpg"], null],
  ])("a drop of %j opens %j in the viewer", async (paths, request) => {
    const { app } = setup();
    await app.signedIn(saved);
    await app.dragOver(paths);
    expect(app.dropOverlay.value).toBe(request !== null);
    await app.drop(paths);
    expect(app.dropOverlay.value).toBe(false);
    expect(app.viewerRequest.value).toEqual(request && { ...request, id: 1 });
    if (request) expect(app.settings.value.workspace).toBe("viewer");
  });

  it("a folder check answering after the drag left keeps the overlay off", async () => {
    let answer: (folder: boolean) => void = () => {};
    const { app } = setup({ isFolder: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    await app.signedIn(saved);
    const over = app.dragOver(["/Users/me/Shoot"]);
    app.dragLeave();
    answer(true);
    await over;
    expect(app.dropOverlay.value).toBe(false);
  });

  it("shows no overlay while signed out", async () => {
    const { app } = setup();
    await app.dragOver(["/Users/me/Shoot"]);
    expect(app.dropOverlay.value).toBe(false);
  });
});


describe("release check", () => {
  it.each([
    ["without a saved session", {}],
    ["after a saved session is lost", { session: saved }],
  ])("starts once start-up has finished, %s", async (_, stored) => {
    const loadingWhenChecked: boolean[] = [];
    const check = vi.fn(async () => void loadingWhenChecked.push(app.loading.value));
    const { app } = setup({ stored, checkForUpdates: check });
    await app.start();
    await app.signedIn(saved);
    expect(loadingWhenChecked).toEqual([false]);
  });
});

describe("tray and status bar", () => {
  it("summarises for the tray and stops on request", async () => {
    const { app } = setup({ stored: { appSettings: { uploading: true, watching: true } } });
    await app.start();
    expect(app.traySummary.value).toEqual({ watching: false, sessionCount: 0, signedIn: false });
    await app.signedIn(saved);
    app.downloadCount.value = 2;
    expect(app.traySummary.value).toEqual({ watching: true, sessionCount: 2, signedIn: true });
    await app.statusBarWatch({ kind: "download", action: "stop" });
    expect([app.settings.value.watching, app.settings.value.uploading]).toEqual([false, true]);
    await app.stopAll();
    expect(app.traySummary.value.watching).toBe(false);
    await app.statusBarWatch({ kind: "upload", action: "edit" });
    expect(app.settings.value.workspace).toBe("watch");
  });
});

describe("local caption and the Finder's caption requests", () => {
  it("stop all and sign-out tell the caption service that this Mac captions nothing", async () => {
    const told: string[] = [];
    const { app } = setup({ tellCaptionInactive: async (session) => void told.push(session.username) });
    await app.start();
    await app.signedIn(saved);
    await app.stopAll();
    await app.signOutByUser();
    expect(told).toEqual(["demo", "demo"]);
  });

  it("a send from the Finder while signed out asks to sign in; an assignment asks likewise", async () => {
    const { app } = setup();
    await app.start();
    await app.finderSendCaption([" /Users/a/x.jpg "]);
    expect(app.captionNotice.value).toMatchObject({ text: "Sign in to ferry lane to AI Caption.", failed: true });
    await app.finderSendCaption(["  "]);
    await app.assignSource({ path: "/Storage/in", role: "caption" });
    expect(app.sourceError.value).toBe("Sign in to set this folder.");
    app.sourceError.value = null;
    await app.assignSource({ path: "/Storage/in", role: "owner" });
    await app.assignSource({ path: " ", role: "caption" });
    expect(app.sourceError.value).toBeNull();
  });
});

describe("header stacking", () => {
  it.each([
    [500, 600, false, true],
    [600, 600, false, false],
    [610, 600, true, true],
    [616, 600, true, false],
  ])("width %i for %i needed (stacked %s) stacks: %s", (available, needed, stacked, expected) => {
    expect(headerStacks(available, needed, stacked)).toBe(expected);
  });

  describe("with the Finder drive hooks", () => {
    const hooks = (blocked: string | null) => ({
      checkMacosVersion: vi.fn(async () => blocked),
      askForFinder: vi.fn(async (settings) => ({ ...settings, finderDrive: true, finderDriveAsked: true })),
      stopFinderDrive: vi.fn(async () => {}),
    });

    it("a blocked macOS shows only its card: nothing else starts", async () => {
      const finder = hooks("Ferry Lane needs Finder …");
      const checkForUpdates = vi.fn(async () => undefined);
      const { app } = setup({ finder, checkForUpdates });
      await app.start();
      expect(app.blockedMacos.value).toBe("Ferry Lane needs Finder …");
      expect(finder.askForFinder).not.toHaveBeenCalled();
      expect(checkForUpdates).not.toHaveBeenCalled();
      expect(app.loading.value).toBe(false);
    });

    it("takes the first-run question's settings and stops the drive at sign-out", async () => {
      const finder = hooks(null);
      const { app } = setup({ finder });
      await app.start();
      expect(app.blockedMacos.value).toBeNull();
      expect(app.settings.value.finderDrive).toBe(true);
      await app.signOutByUser();
      expect(finder.stopFinderDrive).toHaveBeenCalledTimes(1);
    });
  });
});
