// The pieces of the rename pattern language every operation shares: cutting a pattern into
// literal runs and variables, name cleaning, file-name splitting, sequence numbers and the
// values of the date and time tokens.
import { datePrefixes, dateTokenNames } from "./renameVariables";

export type PatternPart = { kind: "text"; text: string } | { kind: "variable"; key: string; written: string };

const variablePattern = /\{([A-Za-z0-9_]+)\}/g;

/** Literal runs and variables in order; variable keys are lower-cased. */
export function patternParts(pattern: string): PatternPart[] {
  const parts: PatternPart[] = [];
  let at = 0;
  for (const match of pattern.matchAll(variablePattern)) {
    if (match.index > at) parts.push({ kind: "text", text: pattern.slice(at, match.index) });
    parts.push({ kind: "variable", key: match[1]!.toLowerCase(), written: match[0] });
    at = match.index + match[0].length;
  }
  if (at < pattern.length) parts.push({ kind: "text", text: pattern.slice(at) });
  return parts;
}

/** The variable keys of a pattern, lower-cased, in order of appearance. */
export const patternKeys = (pattern: string): string[] =>
  patternParts(pattern).flatMap((part) => (part.kind === "variable" ? [part.key] : []));

// Characters no file name may hold on the Mac or the storage server.
const unsafeCharacters = /[/\\:*?"<>|\u0000]/g;

export function cleanNamePart(text: string): string {
  return text.replace(unsafeCharacters, "_").replace(/\s+/g, " ").trim();
}

/** The last segment of a path, after "/" or "\". */
export const lastSegment = (path: string): string => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** Stem and extension: the extension follows the last "." unless that "." starts the name. */
export function splitFileName(path: string): { name: string; stem: string; ext: string | null } {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { name, stem: name, ext: null };
  return { name, stem: name.slice(0, dot), ext: name.slice(dot + 1) };
}

const clampWidth = (width: number): number => (Number.isFinite(width) ? Math.min(8, Math.max(1, Math.floor(width))) : 4);

export function padSequence(value: number, width: number): string {
  const whole = Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
  return String(whole).padStart(clampWidth(width), "0");
}

export function parseSequenceStart(text: string): { value: number; padWidth: number } {
  const trimmed = text.trim();
  if (trimmed === "") return { value: 1, padWidth: 4 };
  if (/^\d+$/.test(trimmed)) return { value: Math.max(1, Number(trimmed)), padWidth: clampWidth(trimmed.length) };
  // The leading number counts, as a sequence field typed "12abc" means 12.
  const floored = Math.floor(Number.parseFloat(trimmed));
  return { value: Number.isFinite(floored) ? Math.max(1, floored) : 1, padWidth: 4 };
}

export interface Moment {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

export const momentOf = (date: Date): Moment => ({
  year: date.getFullYear(),
  month: date.getMonth() + 1,
  day: date.getDate(),
  hour: date.getHours(),
  minute: date.getMinutes(),
  second: date.getSeconds(),
});

const cameraDate = /^(\d{4})[:-](\d{2})[:-](\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2}))?/;

/** The camera's date and time as written (local time), or null when it does not read as one. */
export function captureMoment(capturedAt: unknown): Moment | null {
  if (typeof capturedAt !== "string") return null;
  const found = cameraDate.exec(capturedAt.trim());
  if (!found) return null;
  const [year, month, day, hour, minute, second] = found.slice(1).map((v) => (v === undefined ? 0 : Number(v))) as number[];
  if (month! < 1 || month! > 12 || day! < 1 || day! > 31 || hour! > 23 || minute! > 59 || second! > 59) return null;
  return { year: year!, month: month!, day: day!, hour: hour!, minute: minute!, second: second! };
}

const two = (n: number): string => String(n).padStart(2, "0");

function momentValues(m: Moment): Record<string, string> {
  return {
    year: String(m.year).padStart(4, "0"),
    month: String(m.month),
    month0: two(m.month),
    day: String(m.day),
    day0: two(m.day),
    hour: String(m.hour),
    hour0: two(m.hour),
    minute: String(m.minute),
    minute0: two(m.minute),
    second: String(m.second),
    second0: two(m.second),
    date: `${String(m.year).padStart(4, "0")}${two(m.month)}${two(m.day)}`,
    time: `${two(m.hour)}${two(m.minute)}${two(m.second)}`,
  };
}

/** The date tokens of every prefix: the capture moment without prefix and with "capture", now with "today". */
export function dateValues(capture: Moment, now: Moment): Record<string, string> {
  const values: Record<string, string> = {};
  for (const prefix of datePrefixes) {
    const own = momentValues(prefix === "today" ? now : capture);
    for (const name of dateTokenNames) values[prefix + name] = own[name]!;
  }
  return values;
}
