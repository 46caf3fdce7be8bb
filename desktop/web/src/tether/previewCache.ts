// JPEG previews of local photos for the viewer and the tether screens, one cache per page. A
// preview is asked for at the smallest useful size and only enlarged on demand: a larger image
// already loaded answers any smaller request, and asks for one path share one back-end call.
import { invoke } from "../shell/ipc";

interface Entry {
  edge: number;
  src: string;
}

interface Flight {
  edge: number;
  result: Promise<string | null>;
}

export const defaultPreviewEdge = 560;
export const minPreviewEdge = 120;
export const maxPreviewEdge = 3200;
// Decoding previews is heavy on the back end; more at once only slows the first tiles.
const maxRunning = 4;
const neighbourSpan = 6;

const cache = new Map<string, Entry>();
const inFlight = new Map<string, Flight>();
const waiting: (() => void)[] = [];
let running = 0;

export function clampPreviewEdge(edge: number): number {
  const rounded = Math.round(edge);
  if (!Number.isFinite(rounded) || rounded === 0) return defaultPreviewEdge;
  return Math.min(maxPreviewEdge, Math.max(minPreviewEdge, rounded));
}

export const cachedPreview = (path: string): string | null => cache.get(path)?.src ?? null;

export const cachedPreviewEdge = (path: string): number => cache.get(path)?.edge ?? 0;

export function seedPreview(path: string, edge: number, src: string): void {
  if (!path || !src || !(edge > 0)) return;
  const entry = cache.get(path);
  if (!entry || entry.edge < edge) cache.set(path, { edge, src });
}

/** The loaded previews of the photos from 6 before to 6 after `index`. */
export function neighbourPreviews(paths: readonly string[], index: number): Record<string, string> {
  const found: Record<string, string> = {};
  const from = Math.max(0, index - neighbourSpan);
  const to = Math.min(paths.length - 1, index + neighbourSpan);
  for (let i = from; i <= to; i++) {
    const src = cachedPreview(paths[i]!);
    if (src) found[paths[i]!] = src;
  }
  return found;
}

function takeSlot(): Promise<void> {
  if (running < maxRunning) {
    running++;
    return Promise.resolve();
  }
  // The slot passes straight from the finishing request to the first waiting one.
  return new Promise((resolve) => waiting.push(resolve));
}

function freeSlot(): void {
  const next = waiting.shift();
  if (next) next();
  else running--;
}

async function requestPreview(path: string, edge: number): Promise<string | null> {
  await takeSlot();
  try {
    const base64 = await invoke<string>("tether_image_preview", { path, maxEdge: edge });
    if (typeof base64 !== "string" || base64 === "") return cachedPreview(path);
    const src = `data:image/jpeg;base64,${base64}`;
    const entry = cache.get(path);
    if (!entry || entry.edge <= edge) cache.set(path, { edge, src });
    return cachedPreview(path) ?? src;
  } catch {
    return cachedPreview(path);
  } finally {
    freeSlot();
  }
}

/** A preview of a local photo whose longest side is at least `edge` (120 to 3200, 560 by default). */
export async function photoPreview(path: string, askedEdge: number = defaultPreviewEdge): Promise<string | null> {
  const edge = clampPreviewEdge(askedEdge);
  const entry = cache.get(path);
  if (entry && entry.edge >= edge) return entry.src;
  const flight = inFlight.get(path);
  if (flight) {
    const result = await flight.result;
    const now = cache.get(path);
    if (now && now.edge >= edge) return now.src;
    if (flight.edge >= edge) return result;
  }
  const mine: Flight = { edge, result: requestPreview(path, edge) };
  inFlight.set(path, mine);
  try {
    return await mine.result;
  } finally {
    if (inFlight.get(path) === mine) inFlight.delete(path);
  }
}

// The names the viewer knows these by.
export const loadViewerPreview = photoPreview;
export const loadedViewerPreview = cachedPreview;
export const nearbyViewerPreviews = neighbourPreviews;

/** Forgets every preview; tests start each case from an empty page. */
export function resetPreviewCache(): void {
  cache.clear();
  inFlight.clear();
  waiting.length = 0;
  running = 0;
}
