// The preview window's shot list: which shot is current, which are selected and where a Shift
// range starts, as the main window's "tether-preview-show" and the filmstrip change them.
import type { TetherShot } from "./ingest";
import { emptyMark, type TetherMark } from "./marks";

export type PreviewShot = TetherShot;

export interface ShotList {
  shots: readonly PreviewShot[];
  index: number;
  selected: readonly string[];
  anchor: number;
}

export const emptyShotList: ShotList = { shots: [], index: 0, selected: [], anchor: 0 };

const text = (value: unknown): string => (typeof value === "string" ? value : "");

// A shot from another window's event: anything without a path is left out.
function shotFrom(value: unknown): PreviewShot | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Record<string, unknown>;
  const path = text(record.path);
  if (path === "") return null;
  const name = text(record.name) || (path.split("/").pop() ?? path);
  return { id: text(record.id) || path, name, path, at: typeof record.at === "number" ? record.at : 0 };
}

export const limitIndex = (index: number, length: number): number => (length === 0 ? 0 : Math.min(length - 1, Math.max(0, Math.trunc(index))));

export const currentShot = (list: ShotList): PreviewShot | null => list.shots[list.index] ?? null;

export interface ShowPayload {
  shots?: unknown;
  index?: unknown;
  selected?: unknown;
}

export function applyShow(list: ShotList, payload: ShowPayload): ShotList {
  const shots = Array.isArray(payload.shots) ? payload.shots.map(shotFrom).filter((s): s is PreviewShot => s !== null) : [];
  const ids = new Set(shots.map((s) => s.id));
  if (typeof payload.index === "number" && Number.isFinite(payload.index)) {
    const index = limitIndex(payload.index, shots.length);
    const wanted = Array.isArray(payload.selected) ? payload.selected.filter((id): id is string => typeof id === "string" && ids.has(id)) : [];
    const current = shots[index];
    return { shots, index, anchor: index, selected: wanted.length > 0 ? wanted : current ? [current.id] : [] };
  }
  return withShots(list, shots);
}

// A new list for the same window: the current shot kept where it still is, else the old
// position in range, and selected ids that left dropped.
function withShots(list: ShotList, shots: readonly PreviewShot[]): ShotList {
  const kept = currentShot(list);
  const keptAt = kept ? shots.findIndex((s) => s.id === kept.id) : -1;
  const ids = new Set(shots.map((s) => s.id));
  return {
    shots,
    index: keptAt >= 0 ? keptAt : limitIndex(list.index, shots.length),
    anchor: limitIndex(list.anchor, shots.length),
    selected: list.selected.filter((id) => ids.has(id)),
  };
}

export interface ClickKeys {
  toggle: boolean;
  range: boolean;
}

export function clickShot(list: ShotList, at: number, keys: ClickKeys): ShotList {
  const shot = list.shots[at];
  if (!shot) return list;
  if (keys.toggle) {
    const selected = list.selected.includes(shot.id) ? list.selected.filter((id) => id !== shot.id) : [...list.selected, shot.id];
    return { ...list, selected, anchor: at };
  }
  if (keys.range) {
    const from = Math.min(list.anchor, at);
    const to = Math.max(list.anchor, at);
    return { ...list, index: at, selected: list.shots.slice(from, to + 1).map((s) => s.id) };
  }
  return { ...list, index: at, anchor: at, selected: [shot.id] };
}

/** One step along the list; the ends stop the movement. */
export function stepShot(list: ShotList, delta: number): ShotList {
  const at = list.index + delta;
  const shot = list.shots[at];
  return shot ? { ...list, index: at, anchor: at, selected: [shot.id] } : list;
}

/** The shots an action or a mark applies to: the selected ones, else the current one. */
export function targetShots(list: ShotList): PreviewShot[] {
  const chosen = list.shots.filter((s) => list.selected.includes(s.id));
  if (chosen.length > 0) return chosen;
  const current = currentShot(list);
  return current ? [current] : [];
}

/** The list without the shots at `paths` (moved to the Trash), the current index kept in range. */
export function dropPaths(list: ShotList, paths: readonly string[]): ShotList {
  const gone = new Set(paths);
  return withShots(list, list.shots.filter((s) => !gone.has(s.path)));
}

export interface MarkLayers {
  stored: Readonly<Record<string, TetherMark>>;
  read: Readonly<Record<string, TetherMark>>;
  set: Readonly<Record<string, TetherMark>>;
}

/** A photo's shown mark: the one just set here, else the one read from it, else the stored one. */
export const shownMark = (layers: MarkLayers, path: string): TetherMark =>
  layers.set[path] ?? layers.read[path] ?? layers.stored[path] ?? emptyMark();
