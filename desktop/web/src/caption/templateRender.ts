// Rendering caption fields on this Mac after the user's face choices, and the values a review
// starts with or sends. Coarser than the service's rendering: every people token gives the same
// list, and positions, numbers and text read from the image give nothing.
import { DEFAULT_FIELD_TEMPLATES } from "./configFingerprints";
import { isGuestModeTemplate } from "./guestMode";
import { isNamedFace } from "./peopleRules";
import { cleanTemplatePlaceholders, removeGuestWords, type WordForms } from "./templateCleanup";
import { applyDateVariables, resolveCompleteFieldReferences, resolveFieldReferences, type CaptionClock } from "./templateLanguage";

type Face = Record<string, unknown>;
export interface TemplateLike {
  fieldKey: string;
  template?: string;
  guestMode?: unknown;
}

export interface RenderInput {
  values: Record<string, unknown>;
  faces: readonly Face[];
  accepted: readonly boolean[];
  skipped: readonly boolean[];
  fieldTemplates?: readonly TemplateLike[] | null;
  guestForms?: WordForms | null;
  pluralForms?: WordForms | null;
  faceListFormat?: string | null;
  clock?: CaptionClock;
}

const word = (forms: WordForms | null | undefined, key: "singular" | "plural", fallback: string): string =>
  typeof forms?.[key] === "string" && (forms[key] as string).trim() ? (forms[key] as string).trim() : fallback;

export function joinNames(names: readonly string[], format = "comma"): string {
  const list = names.map((n) => n.trim()).filter(Boolean);
  if (list.length <= 1) return list[0] ?? "";
  if (format === "comma") return list.join(", ");
  if (list.length === 2) return `${list[0]} and ${list[1]}`;
  return `${list.slice(0, -1).join(", ")}, and ${list[list.length - 1]}`;
}

export function joinNamesWithGuests(names: readonly string[], format: string, guest: string): string {
  if (!guest) return joinNames(names, format);
  const list = names.map((n) => n.trim()).filter(Boolean);
  if (list.length === 0) return guest;
  if (list.length === 1) return `${list[0]} and ${guest}`;
  return format === "comma_and" ? `${list.join(", ")}, and ${guest}` : `${list.join(", ")} and ${guest}`;
}

export function guestWord(count: number, forms?: WordForms | null): string {
  if (count <= 0) return "";
  return count === 1 ? word(forms, "singular", "guest") : word(forms, "plural", "guests");
}

const isOut = (face: Face, skipped: boolean): boolean => skipped || face.ignored === true || face.backdropPrint === true;

export function includedFaces(faces: readonly Face[], accepted: readonly boolean[], skipped: readonly boolean[]): { named: string[]; guests: number } {
  const named: string[] = [];
  let guests = 0;
  faces.forEach((face, i) => {
    if (isOut(face, skipped[i] === true)) return;
    if (isNamedFace(face)) {
      if (accepted[i]) named.push(String(face.name).trim());
    } else if (face.boundingBox) guests++;
  });
  return { named, guests };
}

export const usesGuestWords = (template: TemplateLike): boolean => isGuestModeTemplate(template) || /\[guest\]/i.test(template.template ?? "");

const templatesOf = (list: readonly TemplateLike[] | null | undefined): readonly TemplateLike[] => (list && list.length ? list : DEFAULT_FIELD_TEMPLATES);

export function renderCaptionFields(input: RenderInput): Record<string, string> {
  const { named, guests } = includedFaces(input.faces, input.accepted, input.skipped);
  const format = input.faceListFormat || "comma";
  const guest = guestWord(guests, input.guestForms);
  const people = joinNames(named, format);
  const guestPeople = joinNamesWithGuests(named, format, guest);
  const pluralFor = (n: number) => (n === 0 ? "" : n === 1 ? word(input.pluralForms, "singular", "") : word(input.pluralForms, "plural", ""));
  const values: Record<string, unknown> = { ...input.values };
  for (const template of templatesOf(input.fieldTemplates)) {
    if (!usesGuestWords(template)) {
      const current = values[template.fieldKey];
      if (typeof current === "string") values[template.fieldKey] = removeGuestWords(current, input.guestForms);
      continue;
    }
    const guestMode = isGuestModeTemplate(template);
    const text = (template.template || "[PEOPLE,]").replace(/\[[A-Z][A-Z0-9_&,.]*\]/g, (token) => {
      if (["[PEOPLE,]", "[PEOPLE]", "[PERSON]", "[PEOPLE&]", "[PEOPLE,&]", "[PREFIX_PPL]", "[PPL_SUFFIX]"].includes(token)) return guestMode ? guestPeople : people;
      if (token === "[GUEST]") return guest;
      if (token === "[PLURAL]") return guestMode ? pluralFor(named.length + guests) : pluralFor(named.length);
      return "";
    });
    values[template.fieldKey] = cleanTemplatePlaceholders(applyDateVariables(text, input.clock));
  }
  return resolveFieldReferences(values);
}

export function acceptAllFaces(input: RenderInput): { fieldValues: Record<string, string>; acceptedFaceIndexes: number[]; skippedFaceIndexes: number[]; accepted: boolean[]; skipped: boolean[] } {
  const { faces } = input;
  const anyNamedAccepted = faces.some((f, i) => isNamedFace(f) && input.accepted[i] && !isOut(f, input.skipped[i] === true));
  const skipped = faces.map((f, i) => isOut(f, input.skipped[i] === true) || (!isNamedFace(f) && anyNamedAccepted));
  const accepted = faces.map((f, i) => {
    if (isOut(f, input.skipped[i] === true)) return false;
    if (isNamedFace(f)) return input.accepted[i] === true;
    return !anyNamedAccepted && !!f.boundingBox;
  });
  const indexes = (flags: boolean[]) => flags.flatMap((on, i) => (on ? [i] : []));
  return { fieldValues: renderCaptionFields({ ...input, accepted, skipped }), acceptedFaceIndexes: indexes(accepted), skippedFaceIndexes: indexes(skipped), accepted, skipped };
}

export function templateDefaultsByField(templates?: readonly TemplateLike[] | null): Record<string, string> {
  return Object.fromEntries(templatesOf(templates).map((t) => [t.fieldKey, t.template?.trim() ? t.template : "[PEOPLE,]"]));
}

export function initialReviewFieldValues(suggested: Record<string, unknown> | null | undefined, templates?: readonly TemplateLike[] | null): Record<string, unknown> {
  const given = suggested ?? {};
  const values: Record<string, unknown> = {};
  for (const t of templatesOf(templates)) {
    const value = given[t.fieldKey];
    values[t.fieldKey] = typeof value === "string" && value.trim() ? value : value !== undefined && value !== null ? value : t.template ?? "";
  }
  for (const [key, value] of Object.entries(given)) if (!(key in values)) values[key] = value;
  for (const t of templatesOf(templates)) {
    const value = values[t.fieldKey];
    if (!usesGuestWords(t) && typeof value === "string") values[t.fieldKey] = removeGuestWords(value);
  }
  return values;
}

export function bulkApproveFieldValues(values: Record<string, unknown>, templates?: readonly TemplateLike[] | null): Record<string, string> {
  const defaults = templateDefaultsByField(templates);
  const result: Record<string, string> = { ...defaults };
  for (const [key, raw] of Object.entries(values)) {
    const value = raw == null ? "" : String(raw);
    const template = defaults[key];
    if (!value.trim()) result[key] = "";
    else if (template !== undefined && value.trim() === template.trim() && /\[[A-Z][A-Z0-9_&,.]*\]/.test(template)) delete result[key];
    else result[key] = cleanTemplatePlaceholders(value);
  }
  return resolveCompleteFieldReferences(result);
}
