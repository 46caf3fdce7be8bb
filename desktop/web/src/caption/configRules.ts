// Rules the web interface applies to the account's caption configuration: plan gates, scanning
// tools and kit modes, filters and costs, folders and per-file templates. All pure.
import type { FieldTemplate } from "./guestMode";
import { localScanPrefix } from "./localCaptionJobs";

export type Config = Record<string, unknown>;
export type PlanAccess = Record<string, unknown> | null | undefined;

const proPlans = new Set(["pro", "advanced"]);
const hasAccess = (plan: PlanAccess): plan is Record<string, unknown> => !!plan && plan.hasAccess === true;

export function canUseSubGroups(plan: PlanAccess): boolean {
  if (!hasAccess(plan)) return false;
  const max = plan.maxGroups;
  if (max === null || max === undefined) return true;
  if (typeof max === "number" && max > 0) return true;
  return max === 0 && proPlans.has(String(plan.planKey));
}

export function canUseTextNumberRecognition(plan: PlanAccess): boolean {
  if (!hasAccess(plan)) return false;
  return typeof plan.textNumberRecognition === "boolean" ? plan.textNumberRecognition : proPlans.has(String(plan.planKey));
}

export const canImportTeamLists = (plan: PlanAccess): boolean => canUseSubGroups(plan) && canUseTextNumberRecognition(plan);

export function subGroupAllowanceText(plan: PlanAccess): string | null {
  if (!hasAccess(plan)) return null;
  if (plan.maxGroups === 0) return "Sub-groups are not included on your plan.";
  if (plan.maxGroups === null || plan.maxGroups === undefined) return "Unlimited sub-groups on your plan.";
  return `Up to ${String(plan.maxGroups)} sub-groups on your plan.`;
}

export function anyScanningToolActive(config: Config, plan: PlanAccess): boolean {
  return config.useFacialRecognition !== false || (plan?.textNumberRecognition === true && config.useTextNumberRecognition !== false);
}

export type KitMode = "off" | "team_sports" | "athletics" | "race_day";

export function kitRecognitionModeOf(config: Config): KitMode {
  const mode = config.kitRecognitionMode;
  if (mode === "team_sports" || mode === "athletics" || mode === "race_day") return mode;
  if (config.actionSportMode === true) return "athletics";
  if (config.useTextNumberWithoutFaces === true) return "team_sports";
  return "off";
}

const kitPatches: Record<Exclude<KitMode, "off">, Config> = {
  team_sports: { useTextNumberWithoutFaces: true, actionSportMode: false, motorsportMode: false, useTextRecognition: false, useNumberRecognition: true },
  athletics: { useTextNumberWithoutFaces: true, actionSportMode: true, motorsportMode: false, useTextRecognition: true, useNumberRecognition: true },
  race_day: { useTextNumberWithoutFaces: true, actionSportMode: false, motorsportMode: false, useTextRecognition: true, useNumberRecognition: true },
};

/** The keys a kit mode writes; "off" leaves the text and number tool as it is. */
export function kitRecognitionPatch(mode: string): Config {
  if (mode === "team_sports" || mode === "athletics" || mode === "race_day")
    return { kitRecognitionMode: mode, useTextNumberRecognition: true, ...kitPatches[mode] };
  return { kitRecognitionMode: "off", useTextNumberWithoutFaces: false, actionSportMode: false, motorsportMode: false, useTextRecognition: true, useNumberRecognition: true };
}

export function textNumberToolPatch(on: boolean): Config {
  if (on) return { useTextNumberRecognition: true, useTextRecognition: true, useNumberRecognition: true };
  return { useTextNumberRecognition: false, useTextRecognition: false, useNumberRecognition: false, kitRecognitionMode: "off", useTextNumberWithoutFaces: false, actionSportMode: false, motorsportMode: false };
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const clampSharpness = (value: unknown): number => (!finite(value) || value < 0 ? 0 : Math.min(10, value));

export const filterAdjustedText = "If faces you need aren’t being detected after this adjustment, adjust the filters and rescan.";
export const filtersDifferFromDefaults = (config: Config): boolean => config.minFaceSizePercent !== 0.5 || config.minFaceSharpness !== 2;

export const maxFacesCostText = "Each returned face incurs an AI-scan. Reduce the number to limit the cost per image.";
export const maxFacesCostWarning = (value: unknown): boolean => finite(value) && (value === 0 || value > 5);

export function scanCountLabel(units: unknown): string | null {
  if (!finite(units) || units <= 0) return null;
  return units === 1 ? "1 scan" : `${Math.round(units)} scans`;
}

export const twoLibrariesTitle = "Two libraries use extra scans";
export const twoLibrariesText =
  "Each detected person can be searched in every active library. For example, with both libraries on that can mean 2 library scans per person, plus the initial face-detection scan.\n\nYou can still use both — this only costs more AI scans per image.";
export const twoToolsTitle = "Facial and text/number recognition together";
export const twoToolsText = [
  "Using both tools uses more AI scans per image:",
  "",
  "• Face detection — 1 scan per image to find faces",
  "• Library search — 1 scan per detected person, per active library (for example 2 per person when both libraries are on)",
  "• Celebrity library — 1 extra scan per image when that library is on",
  "• Text/number recognition — 1 OCR scan per image, plus extra reads when kit numbers are matched",
  "",
  "Turn one tool off if you want to keep the cost per image lower.",
].join("\n");

export function needsTwoLibraryConfirm(config: Config, patch: Config): boolean {
  const turnsOn = (key: string) => patch[key] === true && config[key] !== true;
  if (!turnsOn("useCustomLibrary") && !turnsOn("useCelebrityLibrary")) return false;
  const after = { ...config, ...patch };
  return after.useCustomLibrary === true && after.useCelebrityLibrary === true;
}

export function needsTwoToolConfirm(config: Config, patch: Config): boolean {
  const turnsOn = (key: string) => patch[key] === true && config[key] === false;
  if (!turnsOn("useFacialRecognition") && !turnsOn("useTextNumberRecognition")) return false;
  const after = { ...config, ...patch };
  return after.useFacialRecognition !== false && after.useTextNumberRecognition !== false;
}

/** Trimmed, single slashes, no trailing slash; "" for an empty path or "/". */
export function normalizeStorageFolder(path: unknown): string {
  const folded = String(path ?? "").trim().replace(/\/+/g, "/");
  return folded === "/" ? "" : folded.replace(/\/+$/, "");
}

const watchOf = (watchFolder: unknown): string => normalizeStorageFolder(watchFolder) || "/Storage";

export function sameAsWatchFolder(destination: unknown, watchFolder: unknown): boolean {
  const target = normalizeStorageFolder(destination);
  return target !== "" && target === watchOf(watchFolder);
}

export function defaultReviewedDestination(current: unknown, watchFolder: unknown): string {
  const target = normalizeStorageFolder(current);
  if (target && target !== watchOf(watchFolder)) return target;
  return watchOf(watchFolder) === "/Storage/captioned" ? "/Storage/reviewed" : "/Storage/captioned";
}

export interface FilenameRule {
  id: string;
  prefix: string;
  label?: string;
  fieldTemplates: Partial<FieldTemplate>[];
  templateFilename?: string;
}

const cleanPrefix = (prefix: unknown): string =>
  [...String(prefix ?? "").replace(/[/\\]/g, "").replace(/[\s\u0000-\u001f\u007f]/g, "")].slice(0, 4).join("");

const blankless = (value: unknown): string | undefined => (typeof value === "string" && value.trim() ? value.trim() : undefined);

function cleanTemplates(list: unknown): Partial<FieldTemplate>[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((t) => t && typeof t === "object" && typeof t.fieldKey === "string" && t.fieldKey.trim())
    .map((t) => ({ fieldKey: t.fieldKey.trim(), template: typeof t.template === "string" ? t.template : "", ...(typeof t.guestMode === "boolean" ? { guestMode: t.guestMode } : {}) }));
}

export function normalizeFilenameRules(rules: unknown): FilenameRule[] {
  if (!Array.isArray(rules)) return [];
  const seen = new Set<string>();
  const kept: FilenameRule[] = [];
  for (const rule of rules) {
    if (kept.length >= 24) break;
    const r = (rule && typeof rule === "object" ? rule : {}) as Record<string, unknown>;
    const prefix = cleanPrefix(r.prefix);
    if (!prefix || seen.has(prefix.toLowerCase())) continue;
    seen.add(prefix.toLowerCase());
    const label = blankless(r.label);
    const templateFilename = blankless(r.templateFilename);
    kept.push({
      id: blankless(r.id) ?? `fnrule-${prefix.toLowerCase()}`,
      prefix,
      ...(label ? { label } : {}),
      fieldTemplates: cleanTemplates(r.fieldTemplates),
      ...(templateFilename ? { templateFilename } : {}),
    });
  }
  return kept;
}

export function templatesForFile<T extends Config>(config: T, fileName: string): T {
  let name = (fileName.split(/[/\\]/).pop() ?? "").trim();
  if (name.toLowerCase().startsWith(localScanPrefix)) name = name.slice(localScanPrefix.length);
  name = name.toLowerCase();
  let best: FilenameRule | null = null;
  for (const rule of normalizeFilenameRules(config.filenameRules)) {
    const prefix = rule.prefix.toLowerCase();
    if (rule.fieldTemplates.length && name.startsWith(prefix) && (!best || prefix.length > best.prefix.length)) best = rule;
  }
  return best ? { ...config, fieldTemplates: best.fieldTemplates } : config;
}
