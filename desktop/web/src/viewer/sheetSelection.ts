// The sheet's selection: ids in the order they were added (the last one is the focus), an anchor
// position for Shift ranges, and what each key press means in the photos section.
import { markFromKey, type TetherMark } from "../tether/marks";

export interface Selection {
  ids: readonly string[];
  anchor: number | null;
}

export const emptySelection: Selection = { ids: [], anchor: null };

export const focusOf = (selection: Selection): string | null => selection.ids.at(-1) ?? null;

export interface ClickMods {
  toggle: boolean;
  range: boolean;
}

export function clickSelection(selection: Selection, sheet: readonly string[], index: number, mods: ClickMods): Selection {
  const id = sheet[index];
  if (id === undefined) return selection;
  if (mods.toggle) {
    const ids = selection.ids.includes(id) ? selection.ids.filter((s) => s !== id) : [...selection.ids, id];
    return { ids, anchor: index };
  }
  if (mods.range && selection.anchor !== null) {
    const from = Math.min(selection.anchor, index);
    const to = Math.max(selection.anchor, index);
    return { ids: sheet.slice(from, to + 1), anchor: selection.anchor };
  }
  return { ids: [id], anchor: index };
}

/** The photo after or before the focus alone; nothing past either end. */
export function stepSelection(selection: Selection, sheet: readonly string[], step: 1 | -1): Selection {
  const focus = focusOf(selection);
  const at = focus === null ? -1 : sheet.indexOf(focus);
  if (at < 0) return step === 1 && sheet.length > 0 ? { ids: [sheet[0]!], anchor: 0 } : selection;
  const next = at + step;
  if (next < 0 || next >= sheet.length) return selection;
  return { ids: [sheet[next]!], anchor: next };
}

export const selectAll = (sheet: readonly string[]): Selection => ({ ids: [...sheet], anchor: sheet.length > 0 ? 0 : null });

/** The selected ids in sheet order. */
export const inSheetOrder = (selection: Selection, sheet: readonly string[]): string[] => sheet.filter((id) => selection.ids.includes(id));

export type SheetKey =
  | { kind: "upload" }
  | { kind: "preview" }
  | { kind: "selectAll" }
  | { kind: "step"; step: 1 | -1 }
  | { kind: "mark"; key: string; stars: boolean };

export interface KeyInfo {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

export function sheetKey(event: KeyInfo): SheetKey | null {
  const command = event.metaKey || event.ctrlKey;
  if (event.key.toLowerCase() === "u" && !command && !event.altKey) return { kind: "upload" };
  if (event.key === " ") return { kind: "preview" };
  if (command && event.key.toLowerCase() === "a") return { kind: "selectAll" };
  if (event.key === "ArrowRight") return { kind: "step", step: 1 };
  if (event.key === "ArrowLeft") return { kind: "step", step: -1 };
  if (!event.metaKey && !event.altKey && /^[0-9]$/.test(event.key)) return { kind: "mark", key: event.key, stars: event.ctrlKey };
  return null;
}

/** Whether keys belong to a field the user types in rather than to the sheet. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  if (element.isContentEditable) return true;
  return ["INPUT", "TEXTAREA", "SELECT"].includes(element.tagName.toUpperCase());
}

export const markChangeFor = (key: string, stars: boolean) => (mark: TetherMark): TetherMark | null => markFromKey(mark, key, stars);
