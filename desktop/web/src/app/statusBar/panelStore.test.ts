import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../../shell/fakeShell";
import type { UsageSession } from "../usageMeters";
import { createPanelStore, type PageVisibility } from "./panelStore";

const session: UsageSession = { accessToken: "t", username: "ann", serverUrl: "https://files.ferrylane.localhost" };
let restore: () => void;
let boardReads: number;

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  const shell = createFakeShell();
  boardReads = 0;
  shell.handle("transfer_board_snapshot", () => (boardReads++, { queued: 0, waiting: [], active: [], secondsLeft: null, secondsAreMinimum: false }));
  shell.handle("list_finder_watches", () => {
    throw "Ferry Lane is not in the Finder sidebar.";
  });
  shell.handle("tether_ftp_status", () => ({ running: false }));
  restore = shell.install("status-bar");
});
afterEach(() => {
  restore();
  vi.useRealTimers();
});

describe("panel usage", () => {
  it("reloads usage once a minute while signed in, keeps a failure marked, and forgets it at sign-out", async () => {
    let signedIn: UsageSession | null = session;
    let failQuota = false;
    const fetchQuota = vi.fn(async () => {
      if (failQuota) throw new Error("Failed to load quota (502)");
      return { used_quota_size: 1, total_quota_size: 2, used_download_data_transfer: 0, total_data_transfer_down: 0 };
    });
    const loadCaptionUsage = vi.fn(async () => null);
    const store = createPanelStore({
      loadSession: async () => signedIn,
      loadSettings: async () => ({ watching: false, uploading: false, watchFolder: "/Storage", uploadLocalFolder: "" }),
      saveSettings: async () => undefined,
      fetchQuota,
      loadCaptionUsage,
      hideWindow: async () => undefined,
    });
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(58_000);
    expect(fetchQuota).toHaveBeenCalledTimes(1);
    expect(store.watches.value).toBeNull();  // the listing failed
    failQuota = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(fetchQuota).toHaveBeenCalledTimes(2);
    expect(store.quota.value).toMatchObject({ failed: true, value: { total_quota_size: 2 } });
    expect(loadCaptionUsage).toHaveBeenCalledTimes(2);

    signedIn = null;
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.signedIn.value).toBe(false);
    expect(store.quota.value).toEqual({ value: null, failed: false, loadedAt: null });
    stop();
  });
});

// A window whose visibility the test sets, telling the store as WebKit tells the page.
function fakeVisibility(shown: boolean): PageVisibility & { set(shown: boolean): void } {
  const listeners = new Set<() => void>();
  return {
    shown: () => shown,
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      shown = next;
      for (const listener of listeners) listener();
    },
  };
}

describe("panel timers", () => {
  it("poll the board and run their rounds only while the panel is shown, catching up when it shows", async () => {
    const visibility = fakeVisibility(false);
    const loadSession = vi.fn(async () => session);
    const fetchQuota = vi.fn(async () => ({ used_quota_size: 1, total_quota_size: 2, used_download_data_transfer: 0, total_data_transfer_down: 0 }));
    const store = createPanelStore({
      loadSession,
      loadSettings: async () => ({ watching: false, uploading: false, watchFolder: "/Storage", uploadLocalFolder: "" }),
      saveSettings: async () => undefined,
      fetchQuota,
      loadCaptionUsage: async () => null,
      hideWindow: async () => undefined,
      visibility,
    });
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect([boardReads, loadSession.mock.calls.length, fetchQuota.mock.calls.length]).toEqual([0, 0, 0]);

    visibility.set(true);
    await vi.advanceTimersByTimeAsync(0);
    expect([boardReads, loadSession.mock.calls.length, fetchQuota.mock.calls.length]).toEqual([1, 1, 1]);
    await vi.advanceTimersByTimeAsync(2000);
    expect([boardReads, loadSession.mock.calls.length]).toEqual([5, 2]);
    visibility.set(true); // a second word of the same state starts no second set of timers
    await vi.advanceTimersByTimeAsync(2000);
    expect([boardReads, loadSession.mock.calls.length]).toEqual([9, 3]);

    visibility.set(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect([boardReads, loadSession.mock.calls.length, fetchQuota.mock.calls.length]).toEqual([9, 3, 1]);
    stop();
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(boardReads).toBe(9);
  });
});
