// The setup panel's "Add IPTC Field" steps over the template list and the favourite fields:
// each answers the new list or favourites with the line to show. Pure.
import { newFieldTemplate } from "./configFingerprints";
import type { FieldTemplate } from "./guestMode";

export type FieldStep<T> = { value: T; success?: string } | { error: string };

export function addChosenField(templates: readonly FieldTemplate[], chosen: string): FieldStep<FieldTemplate[]> {
  if (!chosen) return { error: "Select a field first" };
  if (templates.some((t) => t.fieldKey === chosen)) return { error: "This field has already been added" };
  return { value: [...templates, newFieldTemplate(chosen)] };
}

export function addAllFavourites(templates: readonly FieldTemplate[], favourites: readonly string[]): FieldStep<FieldTemplate[]> {
  const present = new Set(templates.map((t) => t.fieldKey));
  const missing = favourites.filter((key) => !present.has(key));
  if (missing.length === 0) return { value: [...templates], success: "All favourite fields are already in this template" };
  return { value: [...templates, ...missing.map(newFieldTemplate)], success: `Added ${missing.length} favourite ${missing.length === 1 ? "field" : "fields"}` };
}

/** The favourites after the star was pressed for the chosen field; the save itself is the caller's. */
export function toggledFavourites(favourites: readonly string[], chosen: string): FieldStep<string[]> {
  if (!chosen) return { error: "Select a field first" };
  if (!favourites.includes(chosen)) return { value: [...favourites, chosen], success: "Added to favourites" };
  if (favourites.length === 1) return { error: "Keep at least one favourite field" };
  return { value: favourites.filter((key) => key !== chosen), success: "Removed from favourites" };
}
