// Writes of one photo path run one after another; a busy count per path tells other screens
// (the viewer cache above all) that a photo is being written and its copy must not be replaced.
const chains = new Map<string, Promise<unknown>>();
const busy = new Map<string, number>();

function countBusy(path: string, step: 1 | -1): void {
  const next = (busy.get(path) ?? 0) + step;
  if (next <= 0) busy.delete(path);
  else busy.set(path, next);
}

export enum CountsBusy {
  // Busy from the moment it is queued until it settles.
  WhileQueued,
  // Busy only while its own task runs.
  WhileRunning,
  No,
}

export enum Settles {
  // The chain entry is the task's own promise, which may fail.
  AsTask,
  // The chain entry always fulfils.
  Always,
}

/** Runs `task` after every earlier task of the path has settled; a failure never blocks later ones. */
export function queueOnPath<T>(path: string, task: () => Promise<T>, counts: CountsBusy, settles: Settles): Promise<T> {
  const previous = chains.get(path) ?? Promise.resolve();
  if (counts === CountsBusy.WhileQueued) countBusy(path, 1);
  const run = previous.then(noop, noop).then(async () => {
    if (counts === CountsBusy.WhileRunning) countBusy(path, 1);
    try {
      return await task();
    } finally {
      if (counts !== CountsBusy.No) countBusy(path, -1);
    }
  });
  const entry = settles === Settles.AsTask ? run : run.then(noop, noop);
  chains.set(path, entry);
  // The map keeps only live chains.
  entry.then(forget, forget);
  function forget() {
    if (chains.get(path) === entry) chains.delete(path);
  }
  return run;
}

function noop(): void {}

/** Resolves once the path's queued writes have settled; never fails. */
export async function settlePath(path: string): Promise<void> {
  for (let entry = chains.get(path); entry; entry = chains.get(path)) {
    await entry.then(noop, noop);
    if (chains.get(path) === entry) return;
  }
}

export const pathWriteBusy = (path: string): boolean => (busy.get(path) ?? 0) > 0;
