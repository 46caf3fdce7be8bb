// Starting and stopping Local AI Caption from the main window: the service is told first, and
// the page's own switch is not announced twice.
import { loadCaptionConfig, toggleCaption } from "./captionClient";
import { bumpCaptionModeEpoch, cancelExpectedSwitch, expectModeSwitch, isWebCaptionRunning, LOCAL_MODE_TEXT } from "./captionMode";
import type { CaptionSession } from "./captionRequests";
import type { AppSettings } from "../app/appSettings";

export interface LocalCaptionDeps {
  session(): CaptionSession | null;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
  alert(text: string): void;
  confirm(text: string): Promise<boolean>;
  /** Stops this Mac's local caption watcher, when one runs. */
  stopWatcher?(): void;
  /** Clears the last local caption event. */
  clearLastEvent?(): void;
  api?: { loadCaptionConfig: typeof loadCaptionConfig; toggleCaption: typeof toggleCaption };
}

export const clearQueueQuestion =
  "Turning on Local AI Caption stops captioning files that arrive in Storage and clears those pending items so they can sync. Continue?";

const messageOf = (error: unknown): string => (error instanceof Error && error.message) || "Could not start Local AI Caption";

/** Tells the service that this Mac captions nothing locally; a failure is ignored. */
export async function tellLocalCaptionInactive(session: CaptionSession | null, api = { toggleCaption }): Promise<void> {
  if (!session) return;
  await api.toggleCaption(session, undefined, { localCaptionActive: false }).catch(() => undefined);
}

export function createLocalCaptionControl(deps: LocalCaptionDeps) {
  const api = deps.api ?? { loadCaptionConfig, toggleCaption };

  async function startLocalCaption(): Promise<boolean> {
    const session = deps.session();
    if (!session) return false;
    let webWasRunning = false;
    try {
      webWasRunning = isWebCaptionRunning((await api.loadCaptionConfig(session)).config);
    } catch {
      // The toggle below reports what is wrong.
    }
    if (webWasRunning) expectModeSwitch("local");
    const fail = (error: unknown) => {
      cancelExpectedSwitch("local");
      deps.alert(messageOf(error));
      return false;
    };
    try {
      await api.toggleCaption(session, false, { localCaptionActive: true });
    } catch (error) {
      if ((error as { code?: string }).code !== "caption_queue_not_empty") return fail(error);
      if (!(await deps.confirm(clearQueueQuestion))) {
        cancelExpectedSwitch("local");
        return false;
      }
      try {
        await api.toggleCaption(session, false, { localCaptionActive: true, confirmClearQueue: true });
      } catch (again) {
        return fail(again);
      }
    }
    bumpCaptionModeEpoch();
    await deps.saveSettings({ captionWatchSource: "local", localCaptionWatching: true });
    deps.clearLastEvent?.();
    if (webWasRunning) deps.alert(LOCAL_MODE_TEXT);
    return true;
  }

  async function stopLocalCaption(options: { notifyServer?: boolean } = {}): Promise<void> {
    deps.stopWatcher?.();
    await deps.saveSettings({ localCaptionWatching: false });
    if (options.notifyServer !== false) await tellLocalCaptionInactive(deps.session(), api);
  }

  return { startLocalCaption, stopLocalCaption };
}
