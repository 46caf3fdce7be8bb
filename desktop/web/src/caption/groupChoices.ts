// The choices of the active sub-group picker and how a search orders them; and the folder
// comparison the Storage folder picker refuses blocked folders with. Pure.
import { UNGROUPED_ID } from "./peopleRules";

export interface GroupChoice {
  id: string;
  name: string;
  personCount?: number;
}

type GroupLike = { id?: unknown; name?: unknown; personCount?: unknown };

/** "Ungrouped" first, then the groups by name. */
export function groupChoices(groups: readonly GroupLike[]): GroupChoice[] {
  const named = groups
    .filter((g) => g && g.id != null && String(g.id) !== UNGROUPED_ID)
    .map((g) => ({ id: String(g.id), name: String(g.name ?? ""), ...(typeof g.personCount === "number" ? { personCount: g.personCount } : {}) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  return [{ id: UNGROUPED_ID, name: "Ungrouped" }, ...named];
}

/** Names that begin with the text first, then those that contain it later; earlier matches first, then by name. */
export function searchGroupChoices(choices: readonly GroupChoice[], search: string): GroupChoice[] {
  const text = search.trim().toLowerCase();
  if (!text) return [...choices];
  return choices
    .map((choice) => ({ choice, at: choice.name.toLowerCase().indexOf(text) }))
    .filter((m) => m.at >= 0)
    .sort((a, b) => (a.at === 0) !== (b.at === 0) ? (a.at === 0 ? -1 : 1) : a.at - b.at || a.choice.name.localeCompare(b.choice.name))
    .map((m) => m.choice);
}

const withoutTrailingSlashes = (path: string): string => (/^\/+$/.test(path) ? path : path.replace(/\/+$/, ""));

export const containsFolderPath = (path: string, list: readonly string[]): boolean =>
  list.some((entry) => withoutTrailingSlashes(entry) === withoutTrailingSlashes(path));
