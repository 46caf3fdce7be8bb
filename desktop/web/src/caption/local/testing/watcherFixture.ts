// A local caption watcher over a folder the test fills by hand, with a fake back end, a fake
// caption service and a clock the test moves.
import { vi } from "vitest";
import { defaultAppSettings, type AppSettings } from "../../../app/appSettings";
import { memoryStore } from "../../../shell/keyValueStore";
import { testSession } from "../../../storage/testing/fakeService";
import { manualClock, settle, watchShell } from "../../../storage/testing/watchFixture";
import type { PendingCaption } from "../../captionClient";
import { createLocalCaptionWatcher } from "../localCaptionWatcher";
import type { LocalCaptionFailure } from "../failureRecord";
import type { IncomingEntry } from "../incoming";
import type { LocalCaptionServices } from "../services";

export const folder = "/Users/ann/Watch";
export const server = "https://storage.ferrylane.localhost";
export const seenScope = `seenSizes:local-caption:${server}:${folder}=>/Storage/In`;

export function watcherFixture(extra: Partial<AppSettings> = {}, stored: Record<string, unknown> = {}) {
  const shell = watchShell(["start_watch_heartbeat", "stop_watch_heartbeat"]);
  const files = new Map<string, number>();
  shell.shell.handle("list_local_files", () => [...files].map(([path, size]) => ({ name: path.split("/").pop(), path, size })));
  shell.shell.handle("read_local_file_base64", () => "/9j/");
  const store = memoryStore(stored);
  const clock = manualClock();
  const pending: PendingCaption[] = [];
  const reviewed: PendingCaption[] = [];
  let sendFailure: ((name: string) => Error | null) | null = null;
  const services: LocalCaptionServices = {
    loadConfig: vi.fn(async () => ({ watchFolder: "/Storage/In" })),
    sendScan: vi.fn(async (_s, name: string) => {
      const error = sendFailure?.(name);
      if (error) throw error;
    }),
    loadPending: vi.fn(async () => structuredClone(pending)),
    loadReviewed: vi.fn(async () => structuredClone(reviewed)),
    ensureFolder: vi.fn(async () => undefined),
    listFolder: vi.fn(async () => []),
    prepare: vi.fn(async (file: File) => file),
    storeThumb: vi.fn(async () => null),
    heifAsJpeg: vi.fn(async (file: File) => file),
    applyCaption: vi.fn(async (_s, path: string) => path),
    alertFailure: vi.fn(async () => undefined),
  };
  const failures: LocalCaptionFailure[] = [];
  const incoming: IncomingEntry[][] = [];
  const uploads: string[] = [];
  const applied: string[] = [];
  const settings: AppSettings = {
    ...defaultAppSettings(),
    captionWatchSource: "local",
    localCaptionWatching: true,
    localCaptionFolder: folder,
    ...extra,
  };
  const watcher = createLocalCaptionWatcher({
    session: testSession(),
    settings,
    store,
    services,
    clock,
    onFailure: (failure) => failures.push(failure),
    onIncoming: (entries) => incoming.push(entries),
    onUpload: (photo) => uploads.push(photo.path),
    onApplied: (photo) => applied.push(photo.path),
  });
  const sent = () => (services.sendScan as ReturnType<typeof vi.fn>).mock.calls.map((call) => call[1] as string);
  return {
    shell,
    files,
    store,
    clock,
    services,
    pending,
    reviewed,
    failures,
    incoming,
    uploads,
    applied,
    settings,
    watcher,
    sent,
    failSends(rule: ((name: string) => Error | null) | null) {
      sendFailure = rule;
    },
    /** One quick listing (2 s) and what it starts. */
    async listing(times = 1) {
      for (let i = 0; i < times; i++) {
        clock.advance(2_000);
        await settle();
      }
    },
    async poll() {
      await watcher.pollNow();
      await settle();
    },
    lastIncoming: () => incoming[incoming.length - 1] ?? [],
    done() {
      watcher.stop();
      shell.uninstall();
    },
  };
}
