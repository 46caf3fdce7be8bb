// Shared rules for people and faces: nationality codes and name affixes, active sub-groups,
// local-scan file names, and the predicates and labels of review items and faces. All pure.
import { COUNTRY_NAME_TO_IOC, ISO_TO_IOC } from "./countryTables";
import { fileNameOfPath } from "../storage/localNames";
import { localScanPrefix } from "./localCaptionJobs";

export { isGuestModeTemplate } from "./guestMode";

export const UNGROUPED_ID = "__ungrouped__";

type Item = Record<string, unknown>;
type Face = Record<string, unknown>;

export function normalizeCountryKey(text: string): string {
  return text.trim().toLowerCase().normalize("NFKD").replace(/[\u0300-\u036f]/g, "").replace(/\s+/g, " ");
}

export function nationalityCode(text: unknown): string {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return "";
  if (/^[a-z]{3}$/i.test(trimmed)) {
    const upper = trimmed.toUpperCase();
    return ISO_TO_IOC.get(upper) ?? COUNTRY_NAME_TO_IOC.get(normalizeCountryKey(trimmed)) ?? upper;
  }
  return COUNTRY_NAME_TO_IOC.get(normalizeCountryKey(trimmed)) ?? "";
}

const affixToken = /\[(?:nationality|ioc|iso|group)\]/i;
export const hasAffixToken = (text: string): boolean => affixToken.test(text);

// The clean-up after a token was filled with nothing: stray commas and a dangling "of".
function tidyEmptyAffix(text: string): string {
  return text
    .replace(/,\s*,+/g, ",")
    .replace(/^\s*,\s*/, "")
    .replace(/\s*,\s*$/, "")
    .replace(/\s*\bof\b\s*,?\s*$/i, "")
    .replace(/\s{2,}/g, " ")
    .trim();
}

export function applyAffixTokens(text: string, nationality: unknown, groupName: unknown): string {
  if (!hasAffixToken(text)) return text.trim();
  const nation = String(nationality ?? "").trim();
  const code = nationalityCode(nation);
  const group = String(groupName ?? "").trim();
  const hadNationToken = /\[(?:nationality|ioc|iso)\]/i.test(text);
  const hadGroupToken = /\[group\]/i.test(text);
  let result = text
    .replace(/\[nationality\]/gi, () => nation)
    .replace(/\[(?:ioc|iso)\]/gi, () => code)
    .replace(/\[group\]/gi, () => group)
    .replace(/\s{2,}/g, " ")
    .trim();
  if ((hadNationToken && !nation) || (hadGroupToken && !group)) result = tidyEmptyAffix(result);
  return result;
}

/** Whether a person counts as active for the chosen sub-groups (none chosen: everybody). */
export function isInActiveGroups(groupIds: readonly string[] | undefined, activeGroupIds: readonly string[] | undefined): boolean {
  const active = (activeGroupIds ?? []).map((id) => String(id).trim()).filter(Boolean);
  if (active.length === 0) return true;
  const own = groupIds ?? [];
  if (own.length === 0) return active.includes(UNGROUPED_ID);
  return own.some((id) => active.includes(id));
}

/** The text after the last "/" or "\\"; the whole path when that is empty. */
export const baseName = (path: string): string => fileNameOfPath(path);

export const isLocalScanName = (path: string): boolean => baseName(path).trim().toLowerCase().startsWith(localScanPrefix);

export function withoutLocalScanPrefix(path: string): string {
  const name = baseName(path).trim();
  return name.toLowerCase().startsWith(localScanPrefix) ? name.slice(localScanPrefix.length) : name;
}

export function reviewDisplayName(filePath: string, localName?: string | null): string {
  if (localName && !isLocalScanName(localName)) return baseName(localName);
  return withoutLocalScanPrefix(filePath) || baseName(filePath);
}

const faceName = (face: Face): string => (typeof face.name === "string" ? face.name.trim() : "");

export function isNamedFace(face: Face): boolean {
  const name = faceName(face);
  return name !== "" && name !== "Unknown" && !/^celebrity \d+$/i.test(name) && !name.startsWith("__ignored__:");
}

export const unnamedFaceLabel = (index: number): string => `Person ${index + 1}`;

const facesOf = (item: Item): Face[] => (Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Face[]) : []);
const filteredCount = (item: Item): number => (typeof item.facesFilteredCount === "number" ? item.facesFilteredCount : 0);

export const isNoFacesRejected = (item: Item): boolean => item.status === "rejected" && facesOf(item).length === 0;

export function itemStatusLabel(item: Item): string {
  if (isNoFacesRejected(item)) return "No faces found";
  const labels: Record<string, string> = { applied: "Caption-Applied", approved: "Approved", rejected: "Rejected" };
  return labels[String(item.status)] ?? "Pending";
}

export function faceSummary(item: Item): string {
  const faces = facesOf(item);
  if (filteredCount(item) > 0 && faces.length === 0) return `${filteredCount(item)} face(s) filtered`;
  const names = faces.map(faceName).filter(Boolean);
  if (names.length === 0) return faces.length ? "Unidentified" : "No faces";
  return names.length === 1 ? names[0]! : `${names[0]} +${names.length - 1}`;
}

export const hasFilteredFacesOnly = (item: Item): boolean => item.status === "pending" && filteredCount(item) > 0 && facesOf(item).length === 0;
export const hasNoFacesPending = (item: Item): boolean => item.status === "pending" && facesOf(item).length === 0 && !hasFilteredFacesOnly(item);

export function rescanMinFaceSize(scannedPercent: unknown, requestedPercent: unknown, defaultPercent = 0): number {
  const requested = Number(requestedPercent);
  let value = Number.isFinite(requested) ? Math.max(0, requested) : 0;
  const scanned = scannedPercent === undefined || scannedPercent === null ? defaultPercent : Number(scannedPercent);
  if (Number.isFinite(scanned) && scanned > 0) value = Math.max(0, Math.min(value, scanned - 0.5));
  return value;
}

type Person = { personName?: unknown; references?: unknown };
const referencesOf = (person: Person): Record<string, unknown>[] => (Array.isArray(person.references) ? person.references : []);

export function hasLibraryReferences(name: string, people: readonly Person[]): boolean {
  const wanted = name.trim().toLowerCase();
  return people.some((p) => String(p.personName ?? "").trim().toLowerCase() === wanted && referencesOf(p).length > 0);
}

const textSources = new Set(["library_text", "library_number", "ocr_number"]);

export function canSaveFaceToLibrary(face: Face, people?: readonly Person[]): boolean {
  if (!isNamedFace(face) || !face.boundingBox) return false;
  if (face.linkedFromOcr === true || textSources.has(String(face.source))) return face.linkedFromOcr === true || (face.sharpness !== undefined && face.sharpness !== null);
  return face.source === "custom" && !!people && !hasLibraryReferences(faceName(face), people);
}

export function personCoverReference(person: Person): Record<string, unknown> | undefined {
  const references = referencesOf(person);
  return references.find((r) => typeof r.thumbnailUrl === "string" && r.thumbnailUrl) ?? references[0];
}

export function newGroupMember(): Record<string, string> {
  return { personId: `new:${crypto.randomUUID()}`, personName: "", namePrefix: "", nameSuffix: "", recognitionNumber: "", nationality: "" };
}
