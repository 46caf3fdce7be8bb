import { afterEach, describe, expect, it, vi } from "vitest";
import { shellUpdateServices } from "./desktopServices";
import { createFakeShell } from "../shell/fakeShell";
import { installBridge } from "../shell/ipc";
import {
  createUpdateChecker,
  isNewerVersion,
  isServiceDownloadUrl,
  runUpdateCheck,
  versionLabel,
  type PendingUpdate,
  type UpdateCheckDeps,
} from "./updateCheck";

describe("version comparison", () => {
  it.each([
    ["v1.2", "1.1.9", true],
    ["V2", "1.99.99", true],
    ["1.2.0", "1.2", false],
    ["1.2", "1.2.0", false],
    ["1.10", "1.9", true],
    ["1.2.1-beta", "1.0", false],
    ["1.3", "1.2-beta", false],
    ["", "1.0", false],
    [" 1.0.1 ", "1.0.0", true],
  ])("%j newer than %j: %s", (candidate, current, newer) => expect(isNewerVersion(candidate, current)).toBe(newer));

  it("labels versions", () => {
    expect(versionLabel(" 1.2 ")).toBe("v1.2");
    expect(versionLabel("V3")).toBe("V3");
  });
});

describe("download URL", () => {
  it.each([
    ["https://ferrylane.localhost/download/app.dmg", true],
    ["https://cdn.eu.ferrylane.localhost/app.dmg", true],
    ["http://ferrylane.localhost/app.dmg", false],
    ["https://evilferrylane.localhost/app.dmg", false],
    ["https://ferrylane.localhost.example/app.dmg", false],
    ["not a url", false],
  ])("%s: %s", (url, ok) => expect(isServiceDownloadUrl(url, "ferrylane.localhost")).toBe(ok));
});

interface Script {
  update?: PendingUpdate | null | Error;
  answers?: boolean[];
  release?: { ok: boolean; body: string };
  version?: string | Error;
}

function deps(script: Script) {
  const answers = [...(script.answers ?? [])];
  const d = {
    appVersion: vi.fn(async () => {
      if (script.version instanceof Error) throw script.version;
      return script.version ?? "1.0.0";
    }),
    findUpdate: vi.fn(async () => {
      if (script.update instanceof Error) throw script.update;
      return script.update ?? null;
    }),
    confirm: vi.fn(async () => answers.shift() ?? false),
    notificationPermitted: vi.fn(async () => true),
    notify: vi.fn(async () => undefined),
    relaunch: vi.fn(async () => undefined),
    getRelease: vi.fn(async () => ({ ok: script.release?.ok ?? false, text: async () => script.release?.body ?? "" })),
    openExternalLink: vi.fn(async () => undefined),
    log: vi.fn(),
    apiBase: "https://app.ferrylane.localhost",
    serviceDomain: "ferrylane.localhost",
  } satisfies UpdateCheckDeps;
  return d;
}

const release = (version: string, downloadUrl = "https://ferrylane.localhost/get/app.dmg", notes = "") => ({
  ok: true,
  body: JSON.stringify({ version, downloadUrl, notes }),
});

const pending = (install: () => Promise<void> = async () => undefined): PendingUpdate => ({
  version: "1.1.0",
  currentVersion: "1.0.0",
  notes: "Faster uploads.",
  downloadAndInstall: vi.fn(install),
});

describe("update check", () => {
  it("installs in place and relaunches", async () => {
    const update = pending();
    const d = deps({ update, answers: [true] });
    await expect(runUpdateCheck(d)).resolves.toBe("installed");
    expect(d.confirm).toHaveBeenCalledWith(
      "Ferry Lane v1.1.0 is available. You are using v1.0.0.\n\nWhat changed:\nFaster uploads.\n\nInstall it now? Ferry Lane will quit and reopen when the download finishes.",
      { title: "Update available", kind: "info", okLabel: "Install", cancelLabel: "Later" },
    );
    expect(d.notify).toHaveBeenCalledWith("Updating Ferry Lane", "Downloading v1.1.0. Ferry Lane will reopen when it finishes.");
    expect(update.downloadAndInstall).toHaveBeenCalledOnce();
    expect(d.relaunch).toHaveBeenCalledOnce();
    expect(d.getRelease).not.toHaveBeenCalled();
  });

  it("declining the in-place update asks nothing more", async () => {
    const d = deps({ update: pending(), answers: [false], release: release("9.0") });
    await expect(runUpdateCheck(d)).resolves.toBe("dismissed");
    expect(d.confirm).toHaveBeenCalledOnce();
    expect(d.getRelease).not.toHaveBeenCalled();
  });

  it("a failed install offers the download with could not be installed", async () => {
    const d = deps({ update: pending(async () => Promise.reject(new Error("bad signature"))), answers: [true, true], release: release("v1.1.0") });
    await expect(runUpdateCheck(d)).resolves.toBe("offered");
    expect(d.log).toHaveBeenCalledWith("Desktop in-app update failed", expect.any(Error));
    expect(d.relaunch).not.toHaveBeenCalled();
    expect(d.confirm).toHaveBeenLastCalledWith(
      "Ferry Lane v1.1.0 could not be installed.\n\nDownload it from:\nhttps://ferrylane.localhost/get/app.dmg",
      { title: "Update available", kind: "info", okLabel: "Download", cancelLabel: "Later" },
    );
    expect(d.openExternalLink).toHaveBeenCalledWith("https://ferrylane.localhost/get/app.dmg");
  });

  it("without an in-place update falls back to the release record", async () => {
    const d = deps({ update: new Error("no endpoint"), answers: [false], release: release("1.2", undefined, "Notes") });
    await expect(runUpdateCheck(d)).resolves.toBe("offered");
    expect(d.log).toHaveBeenCalledWith("Desktop update check failed", expect.any(Error));
    expect(d.getRelease).toHaveBeenCalledWith("https://app.ferrylane.localhost/api/desktop/release", { Accept: "application/json" });
    expect(d.confirm).toHaveBeenCalledWith(
      "Ferry Lane v1.2 is available. You are using v1.0.0.\n\nWhat changed:\nNotes\n\nDownload it from:\nhttps://ferrylane.localhost/get/app.dmg",
      expect.objectContaining({ okLabel: "Download" }),
    );
    expect(d.openExternalLink).not.toHaveBeenCalled();
  });

  it.each([
    ["an http link", release("2.0", "http://ferrylane.localhost/a.dmg")],
    ["another domain", release("2.0", "https://elsewhere.localhost/a.dmg")],
    ["no newer version", release("1.0")],
    ["a suffixed version", release("2.0-rc1")],
    ["an empty version", release("")],
    ["a refusing reply", { ok: false, body: "" }],
    ["a reply that is not JSON", { ok: true, body: "<html>" }],
  ])("no offer for %s", async (_name, reply) => {
    const d = deps({ release: reply });
    await expect(runUpdateCheck(d)).resolves.toBe("none");
    expect(d.confirm).not.toHaveBeenCalled();
  });

  it("ends without a version", async () => {
    const failing = deps({ version: new Error("x") });
    await expect(runUpdateCheck(failing)).resolves.toBe("no-version");
    expect(failing.log).toHaveBeenCalledWith("Desktop version lookup failed", expect.any(Error));
    await expect(runUpdateCheck(deps({ version: "  " }))).resolves.toBe("no-version");
  });

  it("runs once per page", async () => {
    const d = deps({});
    const check = createUpdateChecker(() => d);
    await expect(check()).resolves.toBe("none");
    await expect(check()).resolves.toBeNull();
    expect(d.appVersion).toHaveBeenCalledOnce();
  });
});

describe("update check through the shell", () => {
  afterEach(() => installBridge(undefined));

  it("asks with the shell's dialog, installs through the updater plug-in and relaunches", async () => {
    const shell = createFakeShell();
    shell.install("main");
    const answers = ["Install"];
    shell.handle("app.version", () => "1.0.1");
    shell.handle("updater.check", () => ({ rid: 7, version: "1.1.0", currentVersion: "1.0.1", body: "Faster uploads." }));
    shell.handle("dialog.message", () => answers.shift() ?? "Later");
    shell.handle("notification.is_permission_granted", () => false);
    shell.handle("updater.download_and_install", () => null);
    shell.handle("relaunch_after_update", () => null);
    const getRelease = vi.fn();
    const check = createUpdateChecker(() => shellUpdateServices(getRelease));
    await expect(check()).resolves.toBe("installed");
    await expect(check()).resolves.toBeNull();
    expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
      ["app.version", {}],
      ["updater.check", {}],
      [
        "dialog.message",
        {
          message: "Ferry Lane v1.1.0 is available. You are using v1.0.1.\n\nWhat changed:\nFaster uploads.\n\nInstall it now? Ferry Lane will quit and reopen when the download finishes.",
          title: "Update available",
          kind: "info",
          buttons: { ok: "Install", cancel: "Later" },
        },
      ],
      ["notification.is_permission_granted", {}],
      ["updater.download_and_install", { rid: 7 }],
      ["relaunch_after_update", {}],
    ]);
    expect(getRelease).not.toHaveBeenCalled();
  });
});
