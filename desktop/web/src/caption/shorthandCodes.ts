// Shorthand codes: "/a7" for the player with kit number 7 in the group whose code is "a", with
// "s", "p" or "+" after a digit for the suffix, the prefix or both. The table merges group kit
// codes, the service's code replacements and the user's own code list, in rising priority.
import { applyAffixTokens, UNGROUPED_ID } from "./peopleRules";

export interface ShorthandEntry {
  code: string;
  personName: string;
  teamName: string;
  groupId?: string;
  nationality?: string;
  namePrefix?: string;
  nameSuffix?: string;
}

export type ShorthandTable = ReadonlyMap<string, ShorthandEntry>;
export type CodeMode = "base" | "prefix" | "suffix" | "both";

type Row = Record<string, unknown>;
const text = (value: unknown): string => (typeof value === "string" ? value.trim() : value == null ? "" : String(value).trim());

export function groupCode(value: unknown): string | null {
  const code = text(value).toLowerCase();
  return /^[a-z][a-z0-9]{0,7}$/.test(code) ? code : null;
}

export function kitNumber(value: unknown): string | null {
  const digits = text(value);
  return /^\d{1,6}$/.test(digits) ? String(Number(digits)) : null;
}

export function toShorthandTable(entries: readonly Partial<ShorthandEntry>[] | null | undefined): Map<string, ShorthandEntry> {
  const table = new Map<string, ShorthandEntry>();
  for (const entry of entries ?? []) {
    const code = text(entry?.code).toLowerCase();
    if (!code || table.has(code)) continue;
    table.set(code, { ...entry, code, personName: text(entry.personName), teamName: text(entry.teamName) } as ShorthandEntry);
  }
  return table;
}

export function groupKitCodes(groups: readonly Row[], people: readonly Row[]): ShorthandEntry[] {
  const byId = new Map(groups.map((g) => [String(g.id), g]));
  const seen = new Set<string>();
  const entries: ShorthandEntry[] = [];
  for (const person of people) {
    const name = text(person.personName);
    const number = kitNumber(person.recognitionNumber);
    if (!name || number === null) continue;
    for (const id of Array.isArray(person.groupIds) ? person.groupIds : []) {
      const group = byId.get(String(id));
      const prefix = group && groupCode(group.replacementCode);
      if (!group || !prefix || seen.has(prefix + number)) continue;
      seen.add(prefix + number);
      const nationality = text(person.nationality);
      const groupName = text(group.name);
      entries.push({
        code: prefix + number,
        personName: name,
        teamName: groupName,
        groupId: String(id),
        nationality,
        namePrefix: applyAffixTokens(text(person.namePrefix) || text(group.defaultNamePrefix), nationality, groupName),
        nameSuffix: applyAffixTokens(text(person.nameSuffix) || text(group.defaultNameSuffix), nationality, groupName),
      });
    }
  }
  return entries;
}

export function filterByActiveGroups<T extends Partial<ShorthandEntry>>(entries: readonly T[], groups: readonly Row[], activeGroupIds: readonly unknown[] | null | undefined): T[] {
  const active = (activeGroupIds ?? []).map(text).filter(Boolean);
  if (active.length === 0) return [...entries];
  const real = active.filter((id) => id !== UNGROUPED_ID);
  if (real.length === 0) return [];
  const names = new Set(groups.filter((g) => real.includes(String(g.id))).map((g) => text(g.name).toLowerCase()));
  return entries.filter((e) => (e.groupId ? real.includes(e.groupId) : names.has(text(e.teamName).toLowerCase())));
}

export function mergeShorthandTables(...tables: (ShorthandTable | null | undefined)[]): Map<string, ShorthandEntry> {
  const merged = new Map<string, ShorthandEntry>();
  for (const table of tables) {
    for (const [code, entry] of table ?? []) {
      const earlier = merged.get(code);
      if (!earlier) {
        merged.set(code, entry);
        continue;
      }
      merged.set(code, {
        ...earlier,
        ...entry,
        namePrefix: text(entry.namePrefix) || text(earlier.namePrefix),
        nameSuffix: text(entry.nameSuffix) || text(earlier.nameSuffix),
      });
    }
  }
  return merged;
}

export function typingListShorthandTable(codes: readonly { code: string; replacement: string }[]): Map<string, ShorthandEntry> {
  return toShorthandTable(codes.map((c) => ({ code: c.code, personName: c.replacement, teamName: "" })));
}

const modeByLetter: Record<string, CodeMode> = { "+": "both", s: "suffix", p: "prefix" };

export function parseCodeToken(token: string): { base: string; mode: CodeMode } {
  const body = token.startsWith("/") ? token.slice(1) : token;
  const last = body.slice(-1).toLowerCase();
  if (body.length >= 2 && /\d/.test(body.charAt(body.length - 2)) && modeByLetter[last]) return { base: body.slice(0, -1).toLowerCase(), mode: modeByLetter[last] };
  return { base: body.toLowerCase(), mode: "base" };
}

export function codeTokenFor(code: string, mode: CodeMode): string {
  return code + ({ base: "", prefix: "p", suffix: "s", both: "+" } as const)[mode];
}

export function expandEntry(entry: ShorthandEntry, mode: CodeMode): string {
  const name = text(entry.personName);
  if (!name) return "";
  const prefix = applyAffixTokens(text(entry.namePrefix), entry.nationality, entry.teamName);
  const suffix = applyAffixTokens(text(entry.nameSuffix), entry.nationality, entry.teamName);
  const parts = [mode === "prefix" || mode === "both" ? prefix : "", name, mode === "suffix" || mode === "both" ? suffix : ""];
  return parts.filter(Boolean).join(" ");
}

// A code token: "/" then a letter and letters or digits, with a final "+" belonging to it.
const tokenAtEnd = /\/([a-z][a-z0-9]*\+?)$/i;

export interface CodeToken {
  start: number;
  end: number;
  typed: string;
}

export function codeAtCaret(value: string, caret: number): CodeToken | null {
  const at = Math.max(0, Math.min(caret, value.length));
  const before = value.slice(0, at);
  if (before.endsWith("/")) return { start: at - 1, end: at, typed: "" };
  const match = tokenAtEnd.exec(before);
  return match ? { start: at - match[0].length, end: at, typed: match[1]! } : null;
}

const naturalKey = (code: string): (string | number)[] => code.split(/(\d+)/).filter(Boolean).map((part) => (/^\d+$/.test(part) ? Number(part) : part));

function naturalCompare(a: string, b: string): number {
  const [x, y] = [naturalKey(a), naturalKey(b)];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] === y[i]) continue;
    if (typeof x[i] === "number" && typeof y[i] === "number") return (x[i] as number) - (y[i] as number);
    return String(x[i]) < String(y[i]) ? -1 : 1;
  }
  return x.length - y.length;
}

export function suggestCodes(typed: string, table: ShorthandTable | null | undefined, limit = 8): ShorthandEntry[] {
  const wanted = typed.trim().toLowerCase();
  const entries = [...(table ?? new Map()).values()];
  const { base, mode } = parseCodeToken(wanted);
  if (wanted && mode !== "base") {
    const entry = table?.get(base);
    return entry ? [entry] : [];
  }
  const exact = (e: ShorthandEntry) => e.code === wanted;
  const rank = (a: ShorthandEntry, b: ShorthandEntry) => Number(exact(b)) - Number(exact(a)) || a.code.length - b.code.length || naturalCompare(a.code, b.code);
  // One pass keeping the best few, so that a lone "/" over a large table stays cheap per key.
  const best: ShorthandEntry[] = [];
  for (const entry of entries) {
    if (!entry.code.startsWith(wanted)) continue;
    if (best.length === limit && rank(entry, best[limit - 1]!) >= 0) continue;
    let at = best.length;
    while (at > 0 && rank(entry, best[at - 1]!) < 0) at--;
    best.splice(at, 0, entry);
    if (best.length > limit) best.pop();
  }
  return best;
}

export interface Expansion {
  value: string;
  caret: number;
}

function replaceToken(value: string, token: CodeToken, expansion: string): Expansion {
  return { value: value.slice(0, token.start) + expansion + value.slice(token.end), caret: token.start + expansion.length };
}

export function expandCodeAtCaret(value: string, table: ShorthandTable | null | undefined, caret: number): Expansion | null {
  const token = codeAtCaret(value, caret);
  if (!token || !token.typed) return null;
  const { base, mode } = parseCodeToken(token.typed);
  const entry = table?.get(base);
  if (!entry) return null;
  return replaceToken(value, token, expandEntry(entry, mode));
}

export function expandChosenCode(value: string, code: string, table: ShorthandTable | null | undefined, caret: number): Expansion | null {
  const entry = table?.get(code);
  const token = codeAtCaret(value, caret);
  if (!entry || !token) return null;
  const typed = parseCodeToken(token.typed);
  return replaceToken(value, token, expandEntry(entry, typed.base === code ? typed.mode : "base"));
}

export function expandAllCodes(value: string, table: ShorthandTable | null | undefined): string {
  return value.replace(/\/([a-z][a-z0-9]*\+?)/gi, (whole, typed: string) => {
    const { base, mode } = parseCodeToken(typed);
    const entry = table?.get(base);
    return entry ? expandEntry(entry, mode) : whole;
  });
}

export function codeMenuLabel(entry: ShorthandEntry, typed: string): string {
  const parsed = parseCodeToken(typed.trim().toLowerCase());
  const mode = parsed.base === entry.code ? parsed.mode : "base";
  const team = text(entry.teamName);
  return `/${codeTokenFor(entry.code, mode)} → ${expandEntry(entry, mode)}${team ? ` (${team})` : ""}`;
}
