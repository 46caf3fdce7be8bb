// Sizes of the viewer's folder panel: its width, and how its three sections share its height.
// Both survive in the web view's local storage; anything unreadable there means the default.
export const navSplitsKey = "ferrylane.viewer.navSplits";
export const navWidthKey = "ferrylane-viewer-nav-width";
export const defaultNavWidth = 240;
export const minNavWidth = 180;
const maxNavWidth = 520;
// The sheet keeps at least this much of the window.
const sheetReserve = 420;
const minShare = 0.18;
export const splitKeyStep = 0.04;
export const navWidthKeyStep = 16;

export type NavSplits = [number, number, number];

const thirds = (): NavSplits => [1 / 3, 1 / 3, 1 / 3];

export function parseNavSplits(stored: string | null): NavSplits {
  try {
    const value = JSON.parse(stored ?? "") as unknown;
    if (!Array.isArray(value) || value.length !== 3 || !value.every((n) => typeof n === "number" && Number.isFinite(n) && n > 0)) return thirds();
    const sum = (value as number[]).reduce((a, b) => a + b, 0);
    return (value as number[]).map((n) => n / sum) as NavSplits;
  } catch {
    return thirds();
  }
}

/** Moves the boundary below section `upper` by `delta`, each of the two keeping its minimum. */
export function moveSplit(splits: NavSplits, upper: 0 | 1, delta: number): NavSplits {
  const pair = splits[upper] + splits[upper + 1]!;
  const least = Math.min(minShare, pair / 2);
  const top = Math.min(pair - least, Math.max(least, splits[upper] + delta));
  const next = [...splits] as NavSplits;
  next[upper] = top;
  next[upper + 1] = pair - top;
  return next;
}

export function clampNavWidth(width: number, windowWidth: number): number {
  const most = Math.max(minNavWidth, Math.min(maxNavWidth, windowWidth - sheetReserve));
  return Math.min(most, Math.max(minNavWidth, Math.round(width)));
}

export function parseNavWidth(stored: string | null): number {
  const value = Number(stored);
  return stored !== null && stored.trim() !== "" && Number.isFinite(value) && value > 0 ? value : defaultNavWidth;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const loadNavSplits = (): NavSplits => parseNavSplits(storage()?.getItem(navSplitsKey) ?? null);
export const saveNavSplits = (splits: NavSplits): void => storage()?.setItem(navSplitsKey, JSON.stringify(splits));
export const loadNavWidth = (): number => parseNavWidth(storage()?.getItem(navWidthKey) ?? null);
export const saveNavWidth = (width: number): void => storage()?.setItem(navWidthKey, String(width));
