// Whether a file name already follows a rename pattern, so that a file is not renamed twice.
import { cleanNamePart, patternParts, splitFileName } from "./renamePattern";
import { datePrefixes } from "./renameVariables";
import type { RenameMetadata } from "./renameTemplate";

const dateShapes: Record<string, string> = {
  year: "\\d{4}",
  month: "\\d{1,2}",
  day: "\\d{1,2}",
  hour: "\\d{1,2}",
  minute: "\\d{1,2}",
  second: "\\d{1,2}",
  month0: "\\d{2}",
  day0: "\\d{2}",
  hour0: "\\d{2}",
  minute0: "\\d{2}",
  second0: "\\d{2}",
  date: "\\d{8}",
  time: "\\d{6}",
};

const fixedShapes: Record<string, string> = {
  seqn: "\\d+",
  ext: "[A-Za-z0-9]+",
  extupper: "[A-Za-z0-9]+",
  ...Object.fromEntries(datePrefixes.flatMap((prefix) => Object.entries(dateShapes).map(([name, shape]) => [prefix + name, shape]))),
};

// Metadata values, like literal runs, are outside text: they must match only themselves.
const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A camera's own file names: a maker's prefix, an optional separator, digits.
const cameraStem = /^(?:DSC|DSCN|IMG|MG|_MG|P|DJI|PIC|WA|CRW|EOS)[_-]?\d+$/i;

const metadataText = (value: unknown): string => {
  if (typeof value === "string") return cleanNamePart(value);
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  if (Array.isArray(value)) return metadataText(value.find((item) => metadataText(item) !== ""));
  return "";
};

export function followsPattern(pattern: string, fileName: string, metadata: RenameMetadata): boolean {
  const { stem } = splitFileName(fileName);
  if (stem === "" || pattern.trim() === "") return false;
  let anchored = false;
  let wildcard = false;
  const source = patternParts(pattern.trim())
    .map((part) => {
      if (part.kind === "text") return escapeRegExp(part.text);
      const shape = fixedShapes[part.key];
      if (shape) {
        anchored = true;
        return shape;
      }
      const value = part.key === "stem" || part.key === "filename" ? "" : metadataText(metadata[part.key]);
      if (value !== "") {
        anchored = true;
        return escapeRegExp(value);
      }
      wildcard = true;
      return ".+";
    })
    .join("");
  if (!anchored) return false;
  if (!new RegExp(`^${source}$`, "iu").test(stem)) return false;
  return !wildcard || !cameraStem.test(stem);
}
