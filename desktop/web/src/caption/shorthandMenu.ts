// What the shorthand field's menu offers at the caret, and where the menu goes on screen.
import { completeName, suggestNames, wordAtCaret } from "./nameCompletion";
import { codeAtCaret, codeMenuLabel, expandChosenCode, suggestCodes, type ShorthandTable } from "./shorthandCodes";

export type MenuRow = { kind: "code"; code: string; label: string } | { kind: "name"; name: string; label: string } | { kind: "none"; label: string };

export const NO_CODES_TEXT = "No matching shorthand codes";

export interface MenuState {
  rows: MenuRow[];
  /** What the rows were made for; the active row returns to the first when it changes. */
  key: string;
}

export function menuAt(value: string, caret: number, table: ShorthandTable | null | undefined, names: readonly string[], trigger = 3): MenuState {
  const token = table && table.size > 0 ? codeAtCaret(value, caret) : null;
  if (token) {
    const codes = suggestCodes(token.typed, table);
    const rows: MenuRow[] = codes.length ? codes.map((entry) => ({ kind: "code", code: entry.code, label: codeMenuLabel(entry, token.typed) })) : [{ kind: "none", label: NO_CODES_TEXT }];
    return { rows, key: `code:${token.typed}` };
  }
  const word = wordAtCaret(value, caret);
  if (word === null || word.length < trigger || names.length === 0) return { rows: [], key: "" };
  const before = value.slice(0, Math.max(0, Math.min(caret, value.length))).toLowerCase();
  const rows: MenuRow[] = suggestNames(word, names)
    .filter((name) => !before.endsWith(name.toLowerCase()))
    .map((name) => ({ kind: "name", name, label: name }));
  return { rows, key: `name:${word}` };
}

/** The text and caret after choosing a row; null for a row that does nothing. */
export function chooseRow(row: MenuRow, value: string, caret: number, table: ShorthandTable | null | undefined): { value: string; caret: number } | null {
  if (row.kind === "name") return completeName(value, row.name, caret);
  if (row.kind !== "code") return null;
  let text = value;
  let at = caret;
  // A bare "/" first takes the chosen code, then expands like a typed one.
  if (value.slice(0, caret).endsWith("/")) {
    text = value.slice(0, caret) + row.code + value.slice(caret);
    at = caret + row.code.length;
  }
  return expandChosenCode(text, row.code, table, at);
}

export interface MenuPlace {
  left: number;
  top?: number;
  bottom?: number;
  width: number;
}

/** Fixed below the field with a 4 px gap, at least 220 px wide; above it when little room is left below. */
export function menuPlace(field: { left: number; top: number; bottom: number; width: number }, viewportHeight: number): MenuPlace {
  const width = Math.max(220, field.width);
  const below = viewportHeight - field.bottom;
  if (below < 180 && field.top > below) return { left: field.left, bottom: viewportHeight - field.top + 4, width };
  return { left: field.left, top: field.bottom + 4, width };
}
