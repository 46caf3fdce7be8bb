// The review dialog's rules: which tab it opens on, which neighbours it preloads, which keys it
// takes, and how names taken out by the face panel reach fields the user edited.
import type { PendingCaption } from "../captionClient";
import { hasFilteredFacesOnly, hasNoFacesPending, isGuestModeTemplate, isLocalScanName, isNamedFace } from "../peopleRules";
import { removeNamesFromText } from "../templateCleanup";
import type { TemplateLike } from "../templateRender";
import type { FieldValues } from "./reviewTypes";

export type ReviewTab = "faces" | "metadata";

export function openingTab(item: PendingCaption): ReviewTab {
  const faces = Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Record<string, unknown>[]) : [];
  if (!hasFilteredFacesOnly(item) && (hasNoFacesPending(item) || !faces.some(isNamedFace))) return "metadata";
  return "faces";
}

export interface Preload {
  url: string;
  priority: "high" | "low";
}

/** The photos 1 to 3 places either side that have a proxy thumbnail; the nearest two first. */
export function neighbourPreloads(list: readonly PendingCaption[], index: number, proxyUrl: (item: PendingCaption) => string | null): Preload[] {
  if (index < 0) return [];
  const preloads: Preload[] = [];
  for (const distance of [1, 2, 3]) {
    for (const at of [index - distance, index + distance]) {
      const item = list[at];
      if (!item || isLocalScanName(String(item.filePath ?? ""))) continue;
      const url = proxyUrl(item);
      if (url) preloads.push({ url, priority: distance === 1 ? "high" : "low" });
    }
  }
  return preloads;
}

/** Whether a key event belongs to a text entry rather than to the dialog. */
export function isTextEntryTarget(target: EventTarget | null): boolean {
  const element = target as (HTMLElement & { isContentEditable?: boolean }) | null;
  if (!element || typeof element.tagName !== "string") return false;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || element.isContentEditable === true || element.getAttribute?.("contenteditable") === "true";
}

const peopleFields = new Set(["caption", "description", "personInImage", "personality"]);
const peopleVariable = /\[(?:PEOPLE[,&]*|PERSON|PREFIX_PPL|PPL_SUFFIX|GUEST)\]/i;

function holdsPeople(key: string, templates: readonly TemplateLike[] | null): boolean {
  if (peopleFields.has(key)) return true;
  const template = templates?.find((t) => t.fieldKey === key);
  return !!template && (isGuestModeTemplate(template) || peopleVariable.test(template.template ?? ""));
}

/** The face panel's new values: untouched fields take them; edited people fields lose the names. */
export function mergePanelValues(current: FieldValues, next: FieldValues, edited: ReadonlySet<string>, removedNames: readonly string[], templates: readonly TemplateLike[] | null): FieldValues {
  const merged: FieldValues = { ...next };
  for (const key of edited) {
    if (!(key in current)) continue;
    const mine = current[key];
    merged[key] = typeof mine === "string" && removedNames.length && holdsPeople(key, templates) ? removeNamesFromText(mine, removedNames) : mine;
  }
  return merged;
}
