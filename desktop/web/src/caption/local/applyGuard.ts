// One caption write at a time per local original: the watcher and the review actions may both
// try to apply one job, and a second write, rename or move of a file that just moved would
// fail or rename twice.
import { comparablePath } from "../localCaptionJobs";

const running = new Map<string, Promise<unknown>>();


/** Runs `work` after every earlier guarded work on the same path has ended. */
export function guardLocalPath<T>(path: string, work: () => Promise<T>): Promise<T> {
  const key = comparablePath(path);
  const before = running.get(key) ?? Promise.resolve();
  const run = before.then(work);
  const settled = run.catch(() => undefined);
  running.set(key, settled);
  void settled.then(() => {
    if (running.get(key) === settled) running.delete(key);
  });
  return run;
}
