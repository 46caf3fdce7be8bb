// What the viewer has learnt about storage photos, kept for the page's life: the full information
// read from a local copy, the information of the photo's sidecar, and the photos known to have no
// readable sidecar. A write of a photo's metadata forgets all three for that photo.
export interface LocalPhotoInfo {
  path: string;
  rating?: number | string;
  colorClass?: number | string;
  tagged?: boolean | string;
  label?: string;
  caption?: string;
  headline?: string;
  creator?: string;
  credit?: string;
  title?: string;
  city?: string;
  country?: string;
  event?: string;
  keywords?: string;
  copyright?: string;
  capturedAt?: string;
}

export const fullInfo = new Map<string, LocalPhotoInfo>();
export const sidecarInfo = new Map<string, LocalPhotoInfo>();
export const withoutSidecar = new Set<string>();

const forgetListeners = new Set<(path: string) => void>();

/** Calls the listener with every forgotten path; returns the stop function. */
export function onPhotoInfoForgotten(listener: (path: string) => void): () => void {
  forgetListeners.add(listener);
  return () => void forgetListeners.delete(listener);
}

export function forgetStoragePhotoInfo(path: string): void {
  fullInfo.delete(path);
  sidecarInfo.delete(path);
  withoutSidecar.delete(path);
  for (const listener of [...forgetListeners]) listener(path);
}
