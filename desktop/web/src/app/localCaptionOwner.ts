// The main window's one local caption watch: it runs while the account captions a folder on
// this Mac, steps aside when the service says web captioning runs, and keeps what the caption
// workspace shows of it (photo count, incoming photos, last event, failures).
import { effect, signal, type ReadonlySignal } from "@preact/signals";
import type { AppSettings } from "./appSettings";
import type { Session } from "./session";
import { loadCaptionConfig } from "../caption/captionClient";
import { captionModeEpoch, forgetAnnouncedMode, isWebCaptionRunning, shouldAnnounceMode, WEB_MODE_TEXT } from "../caption/captionMode";
import type { LocalCaptionFailure } from "../caption/local/failureRecord";
import type { IncomingEntry } from "../caption/local/incoming";
import { createLocalCaptionWatcher, type LocalCaptionWatcherOptions } from "../caption/local/localCaptionWatcher";
import { pageWakeUps } from "../storage/watchActivity";
import { addFailure } from "../storage/watchFailure";
import { systemClock, type WatchClock } from "../storage/watchTicks";

export const superviseEveryMs = 8_000;

interface Watcher {
  start(): Promise<void>;
  stop(): void;
  pollNow(): Promise<void>;
  updateSettings(settings: AppSettings): void;
  updateSession(session: Session): void;
}

export interface LocalCaptionEvent {
  kind: "upload" | "applied";
  name: string;
  path: string;
  at: number;
}

export interface LocalCaptionOwnerDeps {
  session: ReadonlySignal<Session | null>;
  settings: ReadonlySignal<AppSettings>;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
  /** Tells the service that this Mac captions nothing locally; failures are its own to ignore. */
  tellInactive(session: Session | null): Promise<unknown>;
  alert(text: string): void;
  createWatcher?: (options: LocalCaptionWatcherOptions) => Watcher;
  loadConfig?: (session: Session) => Promise<{ config: Record<string, unknown> }>;
  clock?: WatchClock;
  onWakeUp?: (poll: () => void) => () => void;
}

/** Whether the settings and session ask for the watch. */
export function wantsLocalCaption(session: Session | null, s: AppSettings): boolean {
  if (!session || s.captionWatchSource !== "local" || !s.localCaptionWatching || !s.localCaptionFolder.trim()) return false;
  return s.localCaptionDestination !== "folder" || s.localCaptionDestinationFolder.trim() !== "";
}

// A running watch keeps its run across these being equal; any other change starts a new one.
const runKey = (session: Session, s: AppSettings): string =>
  JSON.stringify([session.serverUrl, session.username, s.localCaptionFolder.trim(), s.localCaptionDestination, s.localCaptionDestinationFolder.trim(), s.captionWatchSource, s.alertOnUploadErrors]);

export function createLocalCaptionOwner(deps: LocalCaptionOwnerDeps) {
  const make = deps.createWatcher ?? createLocalCaptionWatcher;
  const load = deps.loadConfig ?? loadCaptionConfig;
  const clock = deps.clock ?? systemClock;
  const count = signal(0);
  const incoming = signal<IncomingEntry[]>([]);
  const lastEvent = signal<LocalCaptionEvent | null>(null);
  const failures = signal<readonly LocalCaptionFailure[]>([]);
  let running: { key: string; watcher: Watcher } | null = null;
  let lastSession: Session | null = null;
  let stopSupervising: (() => void) | null = null;

  function stop(): void {
    running?.watcher.stop();
    running = null;
    count.value = 0;
    incoming.value = [];
  }

  function startWatcher(session: Session, settings: AppSettings): void {
    const watcher = make({
      session,
      settings,
      onPoll: (n) => (count.value = n),
      onIncoming: (entries) => (incoming.value = entries),
      onUpload: (photo) => (lastEvent.value = { kind: "upload", ...photo }),
      onApplied: (photo) => (lastEvent.value = { kind: "applied", ...photo }),
      onFailure: (failure) => (failures.value = addFailure(failures.value, failure)),
    });
    running = { key: runKey(session, settings), watcher };
    watcher.start().catch(async () => {
      if (running?.watcher !== watcher) return;
      stop();
      await deps.saveSettings({ localCaptionWatching: false }).catch(() => undefined);
      await deps.tellInactive(deps.session.peek()).catch(() => undefined);
    });
  }

  async function supervise(): Promise<void> {
    const session = deps.session.peek();
    if (!session || !wantsLocalCaption(session, deps.settings.peek())) return;
    const epoch = captionModeEpoch();
    let webRuns = false;
    try {
      webRuns = isWebCaptionRunning((await load(session)).config);
    } catch {
      // The service may be away for a moment: the watch runs on what it knew.
    }
    if (captionModeEpoch() !== epoch) return;
    const now = deps.session.peek();
    const settings = deps.settings.peek();
    if (!now || !wantsLocalCaption(now, settings)) return;
    if (webRuns) {
      stop();
      await deps.saveSettings({ localCaptionWatching: false }).catch(() => undefined);
      if (shouldAnnounceMode("web")) deps.alert(WEB_MODE_TEXT);
      return;
    }
    forgetAnnouncedMode("web");
    if (!running) startWatcher(now, settings);
  }

  function follow(session: Session | null, settings: AppSettings): void {
    const wanted = session !== null && wantsLocalCaption(session, settings);
    if (!wanted) {
      stop();
      stopSupervising?.();
      stopSupervising = null;
      lastSession = session;
      return;
    }
    if (running && running.key !== runKey(session, settings)) stop();
    if (running) {
      if (session !== lastSession) running.watcher.updateSession(session);
      running.watcher.updateSettings(settings);
    }
    lastSession = session;
    if (!stopSupervising) stopSupervising = clock.every(superviseEveryMs, () => void supervise());
    if (!running) void supervise();
  }

  const stopFollowing = effect(() => follow(deps.session.value, deps.settings.value));
  const stopWakeUps = (deps.onWakeUp ?? pageWakeUps)(() => void running?.watcher.pollNow());

  return {
    count,
    incoming,
    lastEvent,
    failures,
    clearLastEvent(): void {
      lastEvent.value = null;
    },
    clearFailures(): void {
      failures.value = [];
    },
    /** Stop all watches, sign-out: the watch ends and the service hears that none runs here. */
    async stopAndTell(session: Session | null): Promise<void> {
      stop();
      await deps.tellInactive(session).catch(() => undefined);
    },
    stop,
    dispose(): void {
      stopFollowing();
      stopWakeUps();
      stopSupervising?.();
      stop();
    },
  };
}

export type LocalCaptionOwner = ReturnType<typeof createLocalCaptionOwner>;
