// Which photos the sheet shows and in what order: the sort, the mark filters, the 500 cut, and
// the labels of the open folder tabs.
import type { MarkColour, TetherMark } from "../tether/marks";
import { normalisePath, pathBaseName, parentFolderPath, viewerFolderKey, viewerFolderPhotoLimit, type ViewerFolder, type ViewerPhoto } from "./storagePaths";

export type SheetSort = "newest" | "oldest" | "az" | "za";
export type TagFilter = "any" | "only" | "hide";

export interface SheetFilters {
  stars: readonly number[];
  colours: readonly (MarkColour | "")[];
  tag: TagFilter;
}

export const noFilters: SheetFilters = { stars: [], colours: [], tag: "any" };

// IMG_9 before IMG_10; case and accents do not count.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
export const compareNames = (a: string, b: string): number => collator.compare(a, b);

export function sortShots(shots: readonly ViewerPhoto[], sort: SheetSort): ViewerPhoto[] {
  const byName = (a: ViewerPhoto, b: ViewerPhoto) => compareNames(a.name, b.name);
  const order: Record<SheetSort, (a: ViewerPhoto, b: ViewerPhoto) => number> = {
    newest: (a, b) => b.at - a.at || byName(a, b),
    oldest: (a, b) => a.at - b.at || byName(a, b),
    az: byName,
    za: (a, b) => byName(b, a),
  };
  return [...shots].sort(order[sort]);
}

export const filtersActive = (filters: SheetFilters): boolean => filters.stars.length > 0 || filters.colours.length > 0 || filters.tag !== "any";

export function passesFilters(mark: TetherMark | undefined, filters: SheetFilters): boolean {
  const stars = mark?.stars ?? 0;
  if (filters.stars.length > 0 && (stars === 0 || !filters.stars.includes(stars))) return false;
  if (filters.colours.length > 0 && !filters.colours.includes(mark?.color ?? "")) return false;
  const tagged = mark?.tagged === true;
  if (filters.tag === "only" && !tagged) return false;
  if (filters.tag === "hide" && tagged) return false;
  return true;
}

/** The sorted shots that pass the filters, cut to the folder limit. */
export const filterSheet = (sorted: readonly ViewerPhoto[], filters: SheetFilters, marks: Readonly<Record<string, TetherMark>>): ViewerPhoto[] =>
  sorted.filter((shot) => passesFilters(marks[shot.path], filters)).slice(0, viewerFolderPhotoLimit);

/** The sorted shots, then the filtered ones cut to the folder limit. */
export function sheetShots(shots: readonly ViewerPhoto[], sort: SheetSort, filters: SheetFilters, marks: Readonly<Record<string, TetherMark>>): { sorted: ViewerPhoto[]; sheet: ViewerPhoto[] } {
  const sorted = sortShots(shots, sort);
  return { sorted, sheet: filterSheet(sorted, filters, marks) };
}

export const infoLimit = 800;

/** The photos whose information is read: all of them while filtering, else the first 800. */
export const infoPaths = (sorted: readonly ViewerPhoto[], filters: SheetFilters): string[] =>
  (filtersActive(filters) ? sorted : sorted.slice(0, infoLimit)).map((shot) => shot.path);

/** Each tab's label; tabs sharing a name also show their parent folder's name. */
export function tabLabels(tabs: readonly ViewerFolder[]): Record<string, string> {
  const names = tabs.map((tab) => pathBaseName(tab.path));
  return Object.fromEntries(
    tabs.map((tab, i) => {
      const name = names[i]!;
      const shared = names.some((other, j) => j !== i && other === name);
      return [viewerFolderKey(tab), shared ? `${pathBaseName(parentFolderPath(normalisePath(tab.path)))} / ${name}` : name];
    }),
  );
}

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "2024:03:09 14:05…" reads "9 Mar 2024 14:05"; any other text is kept. */
export function formatCapturedAt(value: string): string {
  const match = /^(\d{4}):(\d{2}):(\d{2})[ T](\d{2}):(\d{2})/.exec(value);
  const month = match ? months[Number(match[2]) - 1] : undefined;
  if (!match || !month) return value;
  return `${Number(match[3])} ${month} ${match[1]} ${match[4]}:${match[5]}`;
}
