// Names of the people in a reference photo, read from its own IPTC and XMP metadata.
import exifr from "exifr";

export type MetadataField = "personInImage" | "personality" | "caption" | "headline";

export const metadataFields: { value: MetadataField; label: string; description: string }[] = [
  { value: "personInImage", label: "Person shown", description: "IPTC Person Shown / XMP PersonInImage (best for names)" },
  { value: "personality", label: "Personality", description: "Getty XMP Personality" },
  { value: "caption", label: "Caption", description: "IPTC Caption/Abstract or XMP description" },
  { value: "headline", label: "Headline", description: "IPTC Headline" },
];

type Tags = Record<string, unknown>;
export interface MetadataGroups {
  iptc: Tags[];
  xmp: Tags[];
}

// The reader's grouped output names XMP after each namespace prefix; these groups are not XMP.
const notXmp = new Set(["ifd0", "ifd1", "exif", "gps", "interop", "thumbnail", "iptc", "icc", "jfif", "ihdr", "makerNote", "userComment", "errors"]);

export function metadataGroups(parsed: unknown): MetadataGroups {
  const groups: MetadataGroups = { iptc: [], xmp: [] };
  if (!parsed || typeof parsed !== "object") return groups;
  for (const [name, tags] of Object.entries(parsed as Record<string, unknown>)) {
    if (!tags || typeof tags !== "object" || Array.isArray(tags)) continue;
    if (name === "iptc") groups.iptc.push(tags as Tags);
    else if (!notXmp.has(name)) groups.xmp.push(tags as Tags);
  }
  return groups;
}

/** One tag value as text: strings, language alternatives ({value}) and described records. */
export function tagText(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (!value || typeof value !== "object" || Array.isArray(value)) return "";
  const record = value as Record<string, unknown>;
  if (typeof record.description === "string") return record.description.trim();
  if (Array.isArray(record.description) && record.description.length > 0) return record.description.map((item) => String(item)).join(", ");
  if (Array.isArray(record.value)) return record.value.map(tagText).filter(Boolean).join(", ");
  if (typeof record.value === "string") return record.value.trim();
  return "";
}

const tagTexts = (value: unknown): string[] => (Array.isArray(value) ? value.map(tagText) : [tagText(value)]).filter(Boolean);

/** Texts of every tag of the groups whose key, normalised by `strip`, is one of `keys`. */
function textsOfKeys(groups: Tags[], keys: string[], strip: RegExp): string[] {
  const texts: string[] = [];
  for (const tags of groups)
    for (const [key, value] of Object.entries(tags)) if (keys.includes(key.replace(strip, "").toLowerCase())) texts.push(...tagTexts(value));
  return texts;
}

function firstText(groups: Tags[], key: string): string {
  for (const tags of groups) {
    const text = tagTexts(tags[key])[0];
    if (text) return text;
  }
  return "";
}

/** Splits "Alex Rowe, Sam Byrne and Kit Moss" and the like into names. */
export function splitNames(text: string): string[] {
  return text
    .replace(/,\s+and\s+/gi, ", ")
    .split(/[,;]|\s+&\s+|\s+and\s+/i)
    .map((part) => part.trim())
    .filter(Boolean);
}

export function uniqueNames(names: string[]): string[] {
  const seen = new Set<string>();
  return names.filter((name) => {
    const key = name.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function namesFromGroups(groups: MetadataGroups, field: MetadataField): string[] {
  let texts: string[];
  if (field === "personInImage") {
    const keys = ["personshown", "personinimage"];
    texts = [...textsOfKeys(groups.iptc, keys, /[\s_-]/g), ...textsOfKeys(groups.xmp, keys, /[\s_-]/g)];
  } else if (field === "personality") texts = textsOfKeys(groups.xmp, ["personality", "gettyimagesgiftpersonality"], /[\s_:-]/g);
  else if (field === "caption")
    texts = [firstText(groups.iptc, "Caption/Abstract") || firstText(groups.iptc, "Caption") || firstText(groups.xmp, "Description") || firstText(groups.xmp, "description")];
  else texts = [firstText(groups.iptc, "Headline")];
  return uniqueNames(texts.filter(Boolean).flatMap(splitNames));
}

/** The names a photo's metadata gives for the field; none when the file cannot be read. */
export async function readMetadataNames(file: Blob, field: MetadataField): Promise<string[]> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const parsed: unknown = await exifr.parse(bytes, { iptc: true, xmp: true, mergeOutput: false });
    return namesFromGroups(metadataGroups(parsed), field);
  } catch {
    return [];
  }
}
