// What a click on a review tile does to the selection. The selection keeps the order in which
// tiles were selected, so that a Shift range starts from the one selected last.

export interface TileModifiers {
  shift?: boolean;
  toggle?: boolean;
}

export type TileClick = { open: true } | { open: false; selected: Set<string> };

export function toggled(selected: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** Every id from the last selected one to the clicked one, both included, added to the selection. */
export function shiftRange(ids: readonly string[], selected: ReadonlySet<string>, clicked: string): Set<string> {
  if (selected.size === 0) return new Set([clicked]);
  const anchor = [...selected][selected.size - 1]!;
  const from = ids.indexOf(anchor);
  const to = ids.indexOf(clicked);
  if (from < 0 || to < 0) return toggled(selected, clicked);
  const next = new Set(selected);
  const [low, high] = from <= to ? [from, to] : [to, from];
  for (let at = low; at <= high; at++) next.add(ids[at]!);
  return next;
}

export function tileClick(ids: readonly string[], selected: ReadonlySet<string>, clicked: string, mods: TileModifiers): TileClick {
  if (mods.shift) return { open: false, selected: shiftRange(ids, selected, clicked) };
  if (mods.toggle) return { open: false, selected: toggled(selected, clicked) };
  return { open: true };
}

/** The selection without the ids no longer listed; the same set when nothing went. */
export function prunedSelection(selected: ReadonlySet<string>, ids: readonly string[]): ReadonlySet<string> {
  const listed = new Set(ids);
  if ([...selected].every((id) => listed.has(id))) return selected;
  return new Set([...selected].filter((id) => listed.has(id)));
}
