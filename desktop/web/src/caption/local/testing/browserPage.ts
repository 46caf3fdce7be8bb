// Test-only: a local caption watch in a page of the built interface, on the real back end and
// the caption service the page talks to, with what it published kept for the browser test to
// read. The browser tests bundle this file themselves; the app's own build never includes it.
import { defaultAppSettings, type AppSettings } from "../../../app/appSettings";
import { pageSession } from "../../../app/testing/pageSession";
import { incomingPhaseText, type IncomingEntry } from "../incoming";
import { createLocalCaptionWatcher, type FinishedPhoto, type LocalCaptionWatcher } from "../localCaptionWatcher";
import type { LocalCaptionFailure } from "../failureRecord";

const { signedIn } = pageSession();

interface Published {
  incoming: { name: string; size: number; text: string }[][];
  failures: LocalCaptionFailure[];
  uploads: FinishedPhoto[];
  applied: FinishedPhoto[];
}

let watcher: LocalCaptionWatcher | null = null;
let published: Published = { incoming: [], failures: [], uploads: [], applied: [] };
const shown = (entries: IncomingEntry[]) => entries.map((entry) => ({ name: entry.name, size: entry.size, text: incomingPhaseText(entry.phase) }));

const answered = async <T>(run: () => Promise<T>): Promise<["ok", T] | ["err", string]> => {
  try {
    return ["ok", await run()];
  } catch (error) {
    return ["err", error instanceof Error ? error.message : String(error)];
  }
};

(window as unknown as Record<string, unknown>).__localCaptionTest = {
  start: (settings: Partial<AppSettings>) =>
    answered(async () => {
      watcher?.stop();
      published = { incoming: [], failures: [], uploads: [], applied: [] };
      watcher = createLocalCaptionWatcher({
        session: await signedIn(),
        settings: { ...defaultAppSettings(), captionWatchSource: "local", localCaptionWatching: true, ...settings },
        onIncoming: (entries) => published.incoming.push(shown(entries)),
        onFailure: (failure) => published.failures.push(failure),
        onUpload: (photo) => published.uploads.push(photo),
        onApplied: (photo) => published.applied.push(photo),
      });
      await watcher.start();
      return null;
    }),
  published: () => answered(async () => published),
  failures: () => answered(async () => published.failures),
  session: () => answered(async () => {
    const { accessToken, username, serverUrl } = await signedIn();
    return { accessToken, username, serverUrl };
  }),
  stop: () => answered(async () => watcher?.stop() ?? null),
};
