// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../../shell/fakeShell";
import { createPanelStore, type PanelDeps, type PanelSettings } from "./panelStore";
import { StatusBarPanel } from "./StatusBarPanel";

const now = Date.UTC(2026, 11, 21, 12, 0, 0);
const upload = { id: "upload:/Users/a/IMG_1.JPG", direction: "upload", name: "IMG_1.JPG", source: "Auto-upload", bytesDone: 1024 * 1024, bytesTotal: 4 * 1024 * 1024 };
const boardWith = (extra: Record<string, unknown> = {}) => ({ queued: 0, waiting: [], active: [upload], secondsLeft: 95, secondsAreMinimum: false, ...extra });

let shell: FakeShell;
let restore: () => void;
let host: HTMLElement;
let board: unknown;
let settings: PanelSettings;
let deps: PanelDeps & { hideWindow: ReturnType<typeof vi.fn> };

beforeEach(() => {
  vi.useFakeTimers({ now });
  shell = createFakeShell();
  board = boardWith();
  settings = { watching: false, uploading: false, watchFolder: "/Storage", uploadLocalFolder: "" };
  shell.handle("transfer_board_snapshot", () => board);
  shell.handle("list_finder_watches", () => ({ watches: [], downloads: [], downloadCount: 0 }));
  shell.handle("tether_ftp_status", () => {
    throw "Tethering is not available";
  });
  shell.handle("focus_main_window", () => null);
  restore = shell.install("status-bar");
  deps = {
    loadSession: async () => null,
    loadSettings: async () => settings,
    saveSettings: vi.fn(async (patch: Partial<PanelSettings>) => (settings = { ...settings, ...patch })),
    fetchQuota: async () => ({ used_quota_size: 1024 ** 3, total_quota_size: 4 * 1024 ** 3, used_download_data_transfer: 0, total_data_transfer_down: 0 }),
    loadCaptionUsage: async () => null,
    hideWindow: vi.fn(async () => undefined),
  };
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  restore();
  vi.useRealTimers();
});

async function mount(extra: Partial<PanelDeps> = {}) {
  const store = createPanelStore({ ...deps, ...extra });
  act(() => render(<StatusBarPanel store={store} />, host));
  await vi.advanceTimersByTimeAsync(0);
  return store;
}

const section = (name: string) => host.querySelector(`section[aria-label="${name}"]`)?.textContent ?? "";
const called = (command: string) => shell.calls.filter((c) => c.command === command).length;

describe("status-bar panel", () => {
  it("shows the running upload and its time left, and follows the board every 500 ms", async () => {
    await mount();
    expect(section("Uploads and downloads")).toContain("1 file to process · 1 in progress · 2 minutes left");
    expect(section("Uploads and downloads")).toContain("Uploading · 1.0 MB of 4.0 MB");
    board = boardWith({ active: [{ ...upload, bytesDone: 3 * 1024 * 1024 }], secondsLeft: 3 });
    await vi.advanceTimersByTimeAsync(500);
    expect(section("Uploads and downloads")).toContain("a few seconds left");
    expect(section("Uploads and downloads")).toContain("3.0 MB of 4.0 MB");
    board = { queued: 0, waiting: [], active: [], secondsLeft: null, secondsAreMinimum: false };
    shell.fire("menu-bar-activity");
    await vi.advanceTimersByTimeAsync(0);
    expect(section("Uploads and downloads")).toContain("Nothing is uploading or downloading.");
  });

  it("asks the main window for its rows every round and stops polling when closed", async () => {
    const refreshes = vi.fn();
    await shell.bridge("main").event.listen("status-bar-refresh", refreshes);
    await mount();
    await vi.advanceTimersByTimeAsync(4000);
    expect(refreshes).toHaveBeenCalledTimes(3);
    const polls = called("transfer_board_snapshot");
    expect(polls).toBe(9);
    act(() => render(null, host));
    await vi.advanceTimersByTimeAsync(4000);
    expect(called("transfer_board_snapshot")).toBe(polls);
  });

  it("keeps working when the tether status fails, showing a dash for it, and shows the account", async () => {
    await mount({ loadSession: async () => ({ accessToken: "t", username: "ann", serverUrl: "https://files.ferrylane.localhost" }) });
    expect(section("Tethering")).toBe("Tethering\u2014");
    expect(section("Account")).toContain("Storage 1.0 GB / 4.0 GB");
    expect(section("Account")).toContain("This plan does not limit monthly downloads.");
    expect(section("Watch folders")).toContain("No folders are being watched.");
  });

  it("turns both meters into their failure texts once a refresh fails, not the last numbers", async () => {
    let up = true;
    const scans = { count: 3, includedMonthly: 10, isOverIncluded: false, trialAllowanceReached: false, periodSource: "calendar_day", planAccess: { planKey: "basic", hasAccess: true, gatingEnabled: false } };
    const failing = <T,>(value: T) => async () => {
      if (!up) throw new Error("Failed to fetch");
      return value;
    };
    await mount({
      loadSession: async () => ({ accessToken: "t", username: "ann", serverUrl: "https://files.ferrylane.localhost" }),
      fetchQuota: failing({ used_quota_size: 1024 ** 3, total_quota_size: 4 * 1024 ** 3, used_download_data_transfer: 0, total_data_transfer_down: 0 }),
      loadCaptionUsage: failing(scans),
    });
    expect(section("Account")).toContain("Storage 1.0 GB / 4.0 GB");
    expect(section("Account")).toContain("AI scans 3 / 10");
    up = false;
    await vi.advanceTimersByTimeAsync(62_000);
    expect(section("Account")).toBe("AccountStorage and download usage could not be loaded.AI scan usage could not be loaded.");
  });

  it("asks a signed-out user to sign in", async () => {
    await mount();
    expect(section("Account")).toBe("AccountSign in to see storage, download, and AI scan usage.");
  });

  it("hides 8 s after an alert, waiting while the pointer rests on the panel", async () => {
    await mount();
    shell.fire("status-bar-alert", { title: "  ", body: " File downloaded " });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("Ferry LaneFile downloadedDismiss");
    host.querySelector("main")?.dispatchEvent(new MouseEvent("mouseenter"));
    await vi.advanceTimersByTimeAsync(8000);
    expect(deps.hideWindow).not.toHaveBeenCalled();
    host.querySelector("main")?.dispatchEvent(new MouseEvent("mouseleave"));
    await vi.advanceTimersByTimeAsync(7999);
    expect(deps.hideWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.hideWindow).toHaveBeenCalledOnce();
    (host.querySelector('[role="alert"] button') as HTMLButtonElement).click();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.querySelector('[role="alert"]')).toBeNull();
  });

  it("holds the hiding while the keyboard focus is inside, as for the pointer", async () => {
    await mount();
    shell.fire("status-bar-alert", { title: "Upload failed", body: "" });
    await vi.advanceTimersByTimeAsync(0);
    const dismiss = host.querySelector<HTMLButtonElement>('[role="alert"] button')!;
    dismiss.focus();
    await vi.advanceTimersByTimeAsync(24_000);
    expect(deps.hideWindow).not.toHaveBeenCalled();
    // Focus moving within the panel keeps it held; leaving it lets the next check hide.
    host.querySelector<HTMLButtonElement>(".sb-open")!.focus();
    await vi.advanceTimersByTimeAsync(8000);
    expect(deps.hideWindow).not.toHaveBeenCalled();
    host.querySelector<HTMLButtonElement>(".sb-open")!.blur();
    await vi.advanceTimersByTimeAsync(8000);
    expect(deps.hideWindow).toHaveBeenCalledOnce();
  });

  it("names each watch's buttons with the watch, and each bar with its file or meter and figures", async () => {
    settings = { ...settings, watching: true };
    shell.handle("list_finder_watches", () => ({
      watches: [{ path: "/Storage/Jobs", nested: false, seconds: 0, until: 0, pending: 0 }],
      downloads: [],
      downloadCount: 0,
    }));
    await mount({ loadSession: async () => ({ accessToken: "t", username: "ann", serverUrl: "https://files.test" }) });
    await vi.advanceTimersByTimeAsync(0);
    const nameOf = (el: Element) =>
      el.getAttribute("aria-labelledby")!.split(" ").map((id) => host.querySelector(`[id="${id}"]`)?.textContent).join(" ");
    expect([...host.querySelectorAll("[aria-labelledby]")].map(nameOf)).toEqual(["Edit Jobs", "Stop Jobs", "Edit Auto-download", "Stop Auto-download"]);
    const bars = [...host.querySelectorAll('[role="progressbar"]')].map((b) => [b.getAttribute("aria-label"), b.getAttribute("aria-valuetext"), b.getAttribute("aria-valuenow")]);
    expect(bars).toEqual([
      ["IMG_1.JPG", "1.0 MB of 4.0 MB", "25"],
      ["Storage", "1.0 GB / 4.0 GB (25.0% used)", "25"],
    ]);
  });

  it("stops a Finder watch, reading Stopping… meanwhile", async () => {
    let finish: () => void = () => {};
    shell.handle("list_finder_watches", () => ({
      watches: [{ path: "/Storage/Jobs", nested: true, seconds: 7200, until: now / 1000 + 5400, pending: 0 }],
      downloads: [],
      downloadCount: 0,
    }));
    shell.handle("stop_finder_watch", () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    await mount();
    expect(section("Watch folders")).toContain("/Storage/Jobs · Including folders inside · 1h 30m left");
    const stop = [...host.querySelectorAll("button")].find((b) => b.textContent === "Stop") as HTMLButtonElement;
    stop.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(stop.textContent).toBe("Stopping\u2026");
    shell.handle("list_finder_watches", () => ({ watches: [], downloads: [], downloadCount: 0 }));
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(section("Watch folders")).toContain("No folders are being watched.");
    expect(shell.calls.find((c) => c.command === "stop_finder_watch")?.args).toEqual({ path: "/Storage/Jobs" });
  });

  it("stops and edits the auto-download watch through the main window", async () => {
    settings = { ...settings, watching: true };
    const seen = vi.fn();
    await shell.bridge("main").event.listen("status-bar-watch", (e) => seen(e.payload));
    await mount();
    expect(section("Watch folders")).toContain("Auto-download/Storage");
    const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
    button("Edit").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toHaveBeenLastCalledWith({ kind: "download", action: "edit" });
    expect(called("focus_main_window")).toBe(1);
    expect(deps.hideWindow).toHaveBeenCalledOnce();
    button("Stop").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.saveSettings).toHaveBeenCalledWith({ watching: false });
    expect(seen).toHaveBeenLastCalledWith({ kind: "download", action: "stop" });
    expect(section("Watch folders")).toContain("No folders are being watched.");
  });

  it("shows a dash, not an empty state, when the watches cannot be listed", async () => {
    shell.handle("list_finder_watches", () => {
      throw "Command list_finder_watches not found";
    });
    await mount();
    expect(section("Watch folders")).toBe("Watch folders\u2014");
    settings = { ...settings, watching: true };
    await vi.advanceTimersByTimeAsync(2000);
    expect(section("Watch folders")).toBe("Watch folders\u2014Auto-download/StorageEditStop");
  });

  it("shows no tethering section while the camera server is stopped", async () => {
    shell.handle("tether_ftp_status", () => ({ running: false }));
    await mount();
    expect(host.querySelector('section[aria-label="Tethering"]')).toBeNull();
  });

  it("shows the camera server while it runs", async () => {
    shell.handle("tether_ftp_status", () => ({ running: true, mode: "direct_ethernet", port: 2121, folder: "/Users/a/Shoot", receivedCount: 2, cameraState: "connecting", cameraName: "", lastFileName: "B.JPG" }));
    await mount();
    expect(section("Tethering")).toBe("TetheringDirect Ethernet Port 2121 · /Users/a/Shoot2 photos received · Connecting \u2014 not ready to shoot · Last file: B.JPG");
  });

  it("hides on Escape", async () => {
    await mount();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(deps.hideWindow).toHaveBeenCalledOnce();
  });
});
