// The status-bar panel's state and timers: the transfer board every 500 ms, the watches,
// tethering, session and usage every 2 s, the back end's alerts, and the panel's actions.
// The panel is a popover that spends most of its life hidden: both timers run only while it
// is shown (nobody reads a hidden board, and each round makes the main window push its
// transfers), and a panel that shows again catches up at once.
import { signal, type Signal } from "@preact/signals";
import type { AppSettings } from "../appSettings";
import { emit, invoke, listen } from "../../shell/ipc";
import type { CaptionUsage } from "../scanUsage";
import type { QuotaRecord, UsageSession, UsageSlot } from "../usageMeters";
import {
  emptySnapshot,
  emptyWatchList,
  readSnapshot,
  readTetherStatus,
  readWatchList,
  type FinderWatchList,
  type TetherStatus,
  type TransferSnapshot,
} from "./panelText";

export type PanelSettings = Pick<AppSettings, "watching" | "uploading" | "watchFolder" | "uploadLocalFolder">;

export interface PanelDeps {
  loadSession(): Promise<UsageSession | null>;
  loadSettings(): Promise<PanelSettings>;
  saveSettings(patch: Partial<PanelSettings>): Promise<unknown>;
  fetchQuota(session: UsageSession): Promise<QuotaRecord | null>;
  loadCaptionUsage(session: UsageSession): Promise<CaptionUsage | null>;
  hideWindow(): Promise<void>;
  now?: () => number;
  visibility?: PageVisibility;
}

/** Whether the page's window is on screen, and word when that changes. */
export interface PageVisibility {
  shown(): boolean;
  onChange(listener: () => void): () => void;
}

// The page's own visibility: WebKit marks the document hidden while its window is not mapped.
export const documentVisibility: PageVisibility = {
  shown: () => typeof document === "undefined" || document.visibilityState !== "hidden",
  onChange(listener) {
    if (typeof document === "undefined") return () => undefined;
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};

export interface PanelAlert {
  title: string;
  body: string;
}

export type WatchKind = "download" | "upload";

export const boardIntervalMs = 500;
export const roundIntervalMs = 2000;
export const usageMaxAgeMs = 60_000;
export const alertHideMs = 8000;

const emptySlot = <T>(): UsageSlot<T> => ({ value: null, failed: false, loadedAt: null });

export function createPanelStore(deps: PanelDeps) {
  const now = deps.now ?? Date.now;
  const visibility = deps.visibility ?? documentVisibility;
  const snapshot = signal<TransferSnapshot>(emptySnapshot());
  // Null when the back end could not list the watches; "unread" when it could not tell the
  // tether status: both show a dash, never an empty state.
  const watches = signal<FinderWatchList | null>(emptyWatchList());
  const tether = signal<TetherStatus | "unread" | null>(null);
  const signedIn = signal(false);
  const settings = signal<PanelSettings | null>(null);
  const quota = signal<UsageSlot<QuotaRecord>>(emptySlot());
  const scans = signal<UsageSlot<CaptionUsage>>(emptySlot());
  const alert = signal<PanelAlert | null>(null);
  const stopping = signal<ReadonlySet<string>>(new Set());
  // Who is reading the panel: the pointer resting on it, the keyboard focus inside it.
  const attending = { pointer: false, focus: false };
  let alertTimer: ReturnType<typeof setTimeout> | null = null;
  let boardBusy = false;
  const usageBusy = { quota: false, scans: false };
  // Bumped at sign-out, so that a load still on its way then is not shown afterwards.
  let usageGeneration = 0;

  async function refreshBoard(): Promise<void> {
    if (boardBusy) return;
    boardBusy = true;
    try {
      snapshot.value = readSnapshot(await invoke("transfer_board_snapshot"));
    } catch {
      snapshot.value = emptySnapshot();
    } finally {
      boardBusy = false;
    }
  }

  // A failed load keeps the last value but is marked, and waits out the same minute.
  function reloadWhenStale<T>(slot: Signal<UsageSlot<T>>, key: keyof typeof usageBusy, load: () => Promise<T | null>): void {
    const current = slot.value;
    if (usageBusy[key] || (current.loadedAt !== null && now() - current.loadedAt < usageMaxAgeMs)) return;
    usageBusy[key] = true;
    const generation = usageGeneration;
    const keep = (next: UsageSlot<T>) => void (generation === usageGeneration && (slot.value = next));
    load()
      .then(
        (value) => keep({ value, failed: false, loadedAt: now() }),
        () => keep({ value: current.value, failed: true, loadedAt: now() }),
      )
      .finally(() => (usageBusy[key] = false));
  }

  async function refreshRound(): Promise<void> {
    void emit("status-bar-refresh").catch(() => undefined);
    const [session, loaded, watchList, tetherStatus] = await Promise.all([
      deps.loadSession().catch(() => null),
      deps.loadSettings().catch(() => null),
      invoke("list_finder_watches").then(readWatchList, () => null),
      invoke("tether_ftp_status").then(readTetherStatus, () => "unread" as const),
    ]);
    if (loaded) settings.value = loaded;
    watches.value = watchList;
    tether.value = tetherStatus;
    signedIn.value = session !== null;
    if (session) {
      reloadWhenStale(quota, "quota", () => deps.fetchQuota(session));
      reloadWhenStale(scans, "scans", () => deps.loadCaptionUsage(session));
    } else {
      usageGeneration += 1;
      quota.value = emptySlot();
      scans.value = emptySlot();
    }
  }

  function armAlertTimer(): void {
    if (alertTimer) clearTimeout(alertTimer);
    alertTimer = setTimeout(() => {
      alertTimer = null;
      // While the pointer rests on the panel or its focus is inside, the user is reading: look
      // again later.
      if (attending.pointer || attending.focus) armAlertTimer();
      else void deps.hideWindow();
    }, alertHideMs);
  }

  function showAlert(payload: unknown): void {
    const p = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
    const title = (typeof p.title === "string" ? p.title : "").trim() || "Ferry Lane";
    const body = (typeof p.body === "string" ? p.body : "").trim();
    alert.value = { title, body };
    armAlertTimer();
  }

  function start(): () => void {
    const stops: Array<() => void> = [];
    let timers: Array<ReturnType<typeof setInterval>> = [];
    const pause = () => {
      for (const timer of timers) clearInterval(timer);
      timers = [];
    };
    const follow = () => {
      if (!visibility.shown()) return pause();
      if (timers.length > 0) return;
      void refreshBoard();
      void refreshRound();
      timers = [setInterval(() => void refreshBoard(), boardIntervalMs), setInterval(() => void refreshRound(), roundIntervalMs)];
    };
    follow();
    stops.push(visibility.onChange(follow), pause);
    for (const [event, handler] of [
      ["menu-bar-activity", () => void refreshBoard()],
      ["status-bar-alert", (e: { payload: unknown }) => showAlert(e.payload)],
    ] as const) {
      listen(event, handler).then(
        (unlisten) => stops.push(() => void unlisten()),
        () => undefined,
      );
    }
    return () => {
      for (const stop of stops) stop();
      if (alertTimer) clearTimeout(alertTimer);
    };
  }

  async function stopFinderWatch(path: string): Promise<void> {
    stopping.value = new Set([...stopping.value, path]);
    try {
      await invoke("stop_finder_watch", { path });
      const list = watches.value;
      if (list) watches.value = { ...list, watches: list.watches.filter((w) => w.path !== path) };
    } catch (error) {
      console.warn("[status-bar] could not stop the watch:", error);
    } finally {
      const rest = new Set(stopping.value);
      rest.delete(path);
      stopping.value = rest;
    }
  }

  async function editFinderWatch(path: string): Promise<void> {
    try {
      await invoke("open_finder_watch_settings", { path });
    } catch (error) {
      console.warn("[status-bar] could not open the watch settings:", error);
    }
    await deps.hideWindow();
  }

  async function stopAutoWatch(kind: WatchKind): Promise<void> {
    const patch = kind === "download" ? { watching: false } : { uploading: false };
    await deps.saveSettings(patch).catch(() => undefined);
    if (settings.value) settings.value = { ...settings.value, ...patch };
    await emit("status-bar-watch", { kind, action: "stop" }).catch(() => undefined);
  }

  async function editAutoWatch(kind: WatchKind): Promise<void> {
    await emit("status-bar-watch", { kind, action: "edit" }).catch(() => undefined);
    await invoke("focus_main_window").catch(() => undefined);
    await deps.hideWindow();
  }

  return {
    snapshot,
    watches,
    tether,
    signedIn,
    settings,
    quota,
    scans,
    alert,
    stopping,
    start,
    refreshBoard,
    refreshRound,
    showAlert,
    dismissAlert: () => void (alert.value = null),
    setHovering: (value: boolean) => void (attending.pointer = value),
    setFocusInside: (value: boolean) => void (attending.focus = value),
    stopFinderWatch,
    editFinderWatch,
    stopAutoWatch,
    editAutoWatch,
    openMainWindow: () => invoke("focus_main_window").then(() => undefined, () => undefined),
    hide: () => deps.hideWindow(),
    now,
  };
}

export type PanelStore = ReturnType<typeof createPanelStore>;
