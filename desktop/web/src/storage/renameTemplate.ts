// The rename pattern language: checking a pattern, previewing it with example values and
// rendering a file's new name from its metadata. No state, no calls.
import { fitParts, utf8Length } from "./nameFit";
import {
  captureMoment,
  cleanNamePart,
  dateValues,
  momentOf,
  padSequence,
  patternKeys,
  patternParts,
  splitFileName,
} from "./renamePattern";
import { allKeys, exampleOf, fixedKeys, ingestKeys, metadataKeys } from "./renameVariables";

export const defaultRenamePattern = "{headline}_{seqn}";
export const maxPatternLength = 200;
/** The longest name the file systems take, in UTF-8 bytes, extension included. */
export const maxNameBytes = 255;

export type RenameMetadata = Record<string, unknown>;

export const seqnMissingWarning = "Without the {seqn} variable, all uploads may have the same file name which will cause errors.";

function checkPattern(pattern: string, keys: ReadonlySet<string>): string | null {
  const trimmed = pattern.trim();
  if (trimmed === "") return "Enter a filename pattern";
  if (trimmed.length > maxPatternLength) return "Pattern must be 200 characters or fewer";
  if (/[/\\]/.test(trimmed)) return "Pattern cannot include / or \\";
  const used = patternKeys(trimmed);
  const unknown = [...new Set(used.filter((key) => !keys.has(key)))];
  if (unknown.length) return `Unknown variable(s): ${unknown.map((key) => `{${key}}`).join(", ")}`;
  if (!used.includes("seqn")) return seqnMissingWarning;
  return null;
}

export const validatePattern = (pattern: string): string | null => checkPattern(pattern, allKeys);

export const validateIngestPattern = (pattern: string): string | null => checkPattern(pattern, ingestKeys);

const textOf = (value: unknown): string => {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (Array.isArray(value)) return textOf(value.find((item) => textOf(item) !== ""));
  return "";
};

export function previewPattern(pattern: string, values: Record<string, unknown>, width = 4): string {
  const lowered = new Map(Object.entries(values).map(([key, value]) => [key.toLowerCase(), value]));
  const rendered = patternParts(pattern).map((part) => {
    if (part.kind === "text") return part.text;
    if (!allKeys.has(part.key)) return part.written;
    if (part.key === "seqn") {
      const seqn = Number(lowered.get("seqn"));
      return padSequence(lowered.has("seqn") && Number.isFinite(seqn) ? seqn : 1, width);
    }
    const value = cleanNamePart(textOf(lowered.get(part.key)));
    return value === "" ? cleanNamePart(exampleOf(part.key)) : value;
  });
  return cleanNamePart(rendered.join(""));
}

/** Every variable's value for one file, each cleaned for use in a name. */
export function nameValues(fileName: string, metadata: RenameMetadata, sequence: number, width: number, now: Date): Record<string, string> {
  const { name, stem, ext } = splitFileName(fileName);
  const values: Record<string, string> = {};
  for (const key of metadataKeys) values[key] = textOf(metadata[key]);
  Object.assign(values, dateValues(captureMoment(metadata.capturedAt) ?? momentOf(now), momentOf(now)));
  values.ext = ext ?? "";
  values.extupper = (ext ?? "").toUpperCase();
  values.stem = stem;
  values.filename = name;
  values.seqn = padSequence(sequence, width);
  for (const key of Object.keys(values)) values[key] = cleanNamePart(values[key]!);
  return values;
}

export function renderFileName(
  pattern: string,
  fileName: string,
  metadata: RenameMetadata,
  sequence: number,
  width: number,
  now: Date,
): string {
  const { name, ext } = splitFileName(fileName);
  const values = nameValues(fileName, metadata, sequence, width, now);
  const parts = patternParts(pattern).map((part) => {
    if (part.kind === "text") return { text: part.text, shrinkable: false };
    const value = values[part.key];
    if (value === undefined) return { text: part.written, shrinkable: false };
    return { text: value, shrinkable: !fixedKeys.has(part.key) };
  });
  const budget = ext === null ? maxNameBytes : maxNameBytes - (utf8Length(ext) + 1);
  const text = cleanNamePart(
    fitParts(parts, budget)
      .map((part) => part.text)
      .join(""),
  );
  if (text === "") return name;
  return ext === null ? text : `${text}.${ext}`;
}
