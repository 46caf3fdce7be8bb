// The two fingerprints by which the setup panel knows that settings changed since they were
// loaded, and the field templates used when a configuration has none.
import { kitRecognitionModeOf, normalizeFilenameRules, normalizeStorageFolder, type Config } from "./configRules";
import type { FieldTemplate } from "./guestMode";

export const DEFAULT_FIELD_TEMPLATES: readonly FieldTemplate[] = [
  { fieldKey: "caption", template: "[PEOPLE,] [PLURAL] an event", guestMode: false },
  { fieldKey: "personInImage", template: "[PEOPLE,]", guestMode: false },
];

/** A field the user adds starts with the caption sentence, or the people list elsewhere. */
export const newFieldTemplate = (fieldKey: string): FieldTemplate => ({
  fieldKey,
  template: fieldKey === "caption" ? "[PEOPLE,] [PLURAL] an event" : "[PEOPLE,]",
  guestMode: false,
});

export const DEFAULT_FILTERS = { minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5, autoConfirmThreshold: 95 } as const;

export function folderSettingsFingerprint(config: Config): string {
  return JSON.stringify([normalizeStorageFolder(config.watchFolder) || "/Storage", normalizeStorageFolder(config.reviewedDestinationFolder) || null]);
}

const templateTriples = (list: unknown): [string, string, boolean][] =>
  (Array.isArray(list) ? list : []).map((t: Partial<FieldTemplate>) => [String(t?.fieldKey ?? ""), String(t?.template ?? ""), t?.guestMode === true]);

function wordPair(forms: unknown, singular: string, plural: string): [string, string] {
  const f = (forms && typeof forms === "object" ? forms : {}) as Record<string, unknown>;
  const word = (value: unknown, fallback: string) => (typeof value === "string" && value.trim() ? value.trim() : fallback);
  return [word(f.singular, singular), word(f.plural, plural)];
}

export function scanSettingsFingerprint(config: Config): string {
  const ignored = (Array.isArray(config.ignoredPeople) ? config.ignoredPeople : []).map((p: Record<string, unknown>) => [p?.personName ?? null, p?.until ?? null, p?.includeInReview === true]);
  const groups = (Array.isArray(config.activeGroupIds) ? [...config.activeGroupIds] : []).map(String).sort();
  const templates = Array.isArray(config.fieldTemplates) ? config.fieldTemplates : DEFAULT_FIELD_TEMPLATES;
  const rules = normalizeFilenameRules(config.filenameRules).map((rule) => [rule.prefix.toLowerCase(), templateTriples(rule.fieldTemplates)]);
  const active = typeof config.activeTemplateFilename === "string" && config.activeTemplateFilename ? config.activeTemplateFilename : null;
  return JSON.stringify([
    config.useCustomLibrary ?? null,
    config.useCelebrityLibrary ?? null,
    config.useFacialRecognition !== false,
    config.useTextNumberRecognition !== false,
    kitRecognitionModeOf(config),
    typeof config.libraryPriority === "string" && config.libraryPriority ? config.libraryPriority : "custom_first",
    groups,
    config.autoConfirmThreshold ?? null,
    config.minFaceSizePercent ?? 0,
    config.minFaceSharpness ?? 0,
    config.maxFacesPerImage ?? 0,
    ignored,
    wordPair(config.guestForms, "guest", "guests"),
    templateTriples(templates),
    rules,
    active,
  ]);
}
