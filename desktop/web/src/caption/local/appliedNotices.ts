// The review actions write captions into originals outside the watcher; the running watch
// hears of each so that a file grown by the write, or renamed within the watched folder, is
// not taken for a new photo.
type AppliedListener = (oldPath: string, newPath: string) => void;

const listeners = new Set<AppliedListener>();

export function onLocalCaptionApplied(listener: AppliedListener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function noticeLocalCaptionApplied(oldPath: string, newPath: string): void {
  for (const listener of listeners) listener(oldPath, newPath);
}
