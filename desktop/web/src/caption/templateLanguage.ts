// The caption template language: person variables in square brackets, date and field
// variables in braces. Cutting a template into pieces, judging them, following references
// between fields, and the date values.

export type TokenStatus = "valid" | "invalid" | "text";

const pieceSplitter = /(\[[A-Za-z0-9_&,]+\]|\{[A-Za-z0-9_]+\})/;

const personVariables = new Set(["PEOPLE,", "PEOPLE&", "PEOPLE,&", "PERSON1", "PREFIX_PPL", "PPL_SUFFIX", "PLURAL", "GUEST", "ALL_NUMBERS", "ALL_TEXT", "PEOPLE", "PERSON"]);

const dateParts = ["year", "month", "month0", "day", "day0", "hour", "hour0", "minute", "minute0", "second", "second0", "date", "time"];
export const DATE_VARIABLES: ReadonlySet<string> = new Set(["", "capture", "today"].flatMap((prefix) => dateParts.map((part) => prefix + part)));

const aliasRows: [string, string[]][] = [
  ["headline", ["headline"]],
  ["caption", ["caption", "description", "abstract", "captionabstract"]],
  ["keywords", ["keywords", "keyword", "subject"]],
  ["personInImage", ["persons", "person", "personshown", "people", "personinimage"]],
  ["personality", ["personality"]],
  ["photographer", ["credit"]],
  ["creator", ["creator", "byline"]],
  ["title", ["title", "objectname"]],
  ["copyright", ["copyright", "copyrightnotice", "rights"]],
  ["category", ["category"]],
  ["instructions", ["instructions"]],
  ["source", ["source"]],
  ["event", ["event"]],
  ["location", ["location"]],
  ["city", ["city"]],
  ["state", ["state"]],
  ["country", ["country"]],
  ["isoCountry", ["countrycode", "isocountry"]],
  ["urgency", ["urgency"]],
  ["dateCreated", ["datecreated"]],
];
const FIELD_ALIASES: ReadonlyMap<string, string> = new Map(aliasRows.flatMap(([key, aliases]) => aliases.map((alias): [string, string] => [alias, key])));

const isDateName = (name: string): boolean => DATE_VARIABLES.has(name.toLowerCase()) || name.toLowerCase() === "photographer";

/** The field a brace name copies; none for date names and unknown names. */
export function fieldVariableKey(name: string): string | undefined {
  if (isDateName(name)) return undefined;
  return FIELD_ALIASES.get(name.toLowerCase().replace(/[^a-z0-9]/g, ""));
}

export function templateTokenStatus(piece: string): TokenStatus {
  if (/^\[[A-Za-z0-9_&,]+\]$/.test(piece)) {
    const inside = piece.slice(1, -1);
    return personVariables.has(inside) || /^PERSON([1-9]\d*)$/.test(inside) ? "valid" : "invalid";
  }
  if (/^\{[A-Za-z0-9_]+\}$/.test(piece)) {
    const inside = piece.slice(1, -1);
    return isDateName(inside) || fieldVariableKey(inside) !== undefined ? "valid" : "invalid";
  }
  return "text";
}

/** The template cut into its pieces, each with its status. */
export function templatePieces(template: string): { text: string; status: TokenStatus }[] {
  return template
    .split(pieceSplitter)
    .filter((piece) => piece !== "")
    .map((text) => ({ text, status: templateTokenStatus(text) }));
}

type FieldMap = Record<string, string>;

function fieldValueFor(map: FieldMap, key: string): string | undefined {
  if (Object.hasOwn(map, key)) return map[key];
  const lower = key.toLowerCase();
  const other = Object.keys(map).find((k) => k.toLowerCase() === lower);
  if (other !== undefined) return map[other];
  if (key === "photographer" && Object.hasOwn(map, "credit")) return map.credit;
  if (key === "personInImage" && Object.hasOwn(map, "personality")) return map.personality;
  return undefined;
}

const braceGroups = /\{([A-Za-z0-9_-]+)\}/g;

const asTextMap = (values: Record<string, unknown>): FieldMap =>
  Object.fromEntries(Object.entries(values).filter(([key]) => key !== "").map(([key, value]) => [key, value == null ? "" : String(value)]));

export function resolveFieldReferences(values: Record<string, unknown>): FieldMap {
  const map = asTextMap(values);
  const resolved = new Map<string, string>();
  const active = new Set<string>();
  const resolve = (key: string): string => {
    const known = resolved.get(key);
    if (known !== undefined) return known;
    if (active.has(key)) return "";
    active.add(key);
    const text = (fieldValueFor(map, key) ?? "").replace(braceGroups, (whole, name: string) => {
      const target = fieldVariableKey(name);
      return target === undefined ? whole : resolve(target);
    });
    active.delete(key);
    resolved.set(key, text);
    return text;
  };
  return Object.fromEntries(Object.keys(map).map((key) => [key, resolve(key)]));
}

// Whether every field reachable from the key exists in the map.
function isComplete(map: FieldMap, key: string, path: Set<string>): boolean {
  const value = fieldValueFor(map, key);
  if (value === undefined) return false;
  for (const [, name] of value.matchAll(braceGroups)) {
    const target = fieldVariableKey(name!);
    if (target === undefined || path.has(target)) continue;
    if (fieldValueFor(map, target) === undefined) return false;
    if (!isComplete(map, target, new Set([...path, target]))) return false;
  }
  return true;
}

export function resolveCompleteFieldReferences(values: Record<string, unknown>): FieldMap {
  const map = asTextMap(values);
  const resolved = resolveFieldReferences(map);
  return Object.fromEntries(Object.keys(map).filter((key) => isComplete(map, key, new Set([key]))).map((key) => [key, resolved[key]!]));
}

const pad = (n: number): string => String(n).padStart(2, "0");

function parseLocal(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}):(\d{2}))?/.exec(typeof value === "string" ? value : "");
  if (!match) return null;
  const [, y, mo, d, h = "0", mi = "0", s = "0"] = match;
  return new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
}

function partsOf(at: Date): Record<string, string> {
  const [y, mo, d, h, mi, s] = [at.getFullYear(), at.getMonth() + 1, at.getDate(), at.getHours(), at.getMinutes(), at.getSeconds()];
  return {
    year: String(y).padStart(4, "0"), month: String(mo), day: String(d), hour: String(h), minute: String(mi), second: String(s),
    month0: pad(mo), day0: pad(d), hour0: pad(h), minute0: pad(mi), second0: pad(s),
    date: `${String(y).padStart(4, "0")}${pad(mo)}${pad(d)}`, time: `${pad(h)}${pad(mi)}${pad(s)}`,
  };
}

export interface CaptionClock {
  capturedAt?: unknown;
  today?: unknown;
  photographer?: unknown;
}

export function captionDateValues(clock: CaptionClock = {}): Record<string, string> {
  const today = parseLocal(clock.today) ?? new Date();
  const captured = parseLocal(clock.capturedAt) ?? today;
  const values: Record<string, string> = {};
  for (const [part, value] of Object.entries(partsOf(captured))) values[part] = values[`capture${part}`] = value;
  for (const [part, value] of Object.entries(partsOf(today))) values[`today${part}`] = value;
  values.photographer = typeof clock.photographer === "string" ? clock.photographer.trim() : "";
  return values;
}

export function applyDateVariables(text: string, clock: CaptionClock = {}): string {
  const values = captionDateValues(clock);
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const lower = name.toLowerCase();
    return lower === "photographer" || DATE_VARIABLES.has(lower) ? values[lower] ?? whole : whole;
  });
}

export function fieldLabel(key: string): string {
  if (key === "personInImage") return "Person in image";
  if (key === "caption") return "Caption";
  const spaced = key.replace(/([a-z])([A-Z])/g, "$1 $2");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export const isMultilineField = (key: string): boolean => key === "caption" || key === "description" || key === "instructions";
