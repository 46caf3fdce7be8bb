// "Caption & metadata": the editable values of a pending photo, or what a reviewed one was sent.
import type { PendingCaption } from "../captionClient";
import { hasFilteredFacesOnly, isNamedFace } from "../peopleRules";
import type { ShorthandTable } from "../shorthandCodes";
import { fieldLabel } from "../templateLanguage";
import { ReviewTextField } from "./ReviewTextField";
import type { FieldValues, ReviewKind } from "./reviewTypes";

export interface MetadataSectionProps {
  item: PendingCaption;
  kind: ReviewKind;
  values: FieldValues;
  onChange?(key: string, value: string): void;
  table: ShorthandTable | null;
  names: readonly string[];
  trigger?: number;
  disabled?: boolean;
}

export function metadataHint(item: PendingCaption): string {
  const faces = Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Record<string, unknown>[]) : [];
  if (hasFilteredFacesOnly(item))
    return "All faces were filtered out by your settings. Templates are preloaded — edit and approve to apply metadata, approve without changes to send as-is, or rescan with a lower filter on Faces.";
  if (faces.length === 0) return "No faces were detected. Templates are preloaded with placeholders — edit them and approve to apply, or approve without changes to send as-is.";
  if (!faces.some(isNamedFace))
    return "No people are named yet. Templates are preloaded with placeholders — edit metadata and approve, name people on Faces to fill them, or approve without changes to send as-is.";
  return "Named people are filled into the template. Edit values before approving.";
}

const rowsFor = (key: string): number => (key === "caption" ? 3 : key === "description" || key === "instructions" ? 2 : 1);
const textOf = (value: unknown): string => (value === undefined || value === null ? "" : String(value));

export function MetadataSection({ item, kind, values, onChange, table, names, trigger, disabled = false }: MetadataSectionProps) {
  const shown = kind === "pending" ? values : ((item.suggestedFieldValues ?? {}) as FieldValues);
  const keys = Object.keys(shown);
  return (
    <section class="review-metadata">
      <h3>Caption &amp; metadata</h3>
      {kind === "pending" && <p class="caption-hint">{metadataHint(item)}</p>}
      {keys.length === 0 && <p class="caption-hint">No metadata fields for this image.</p>}
      {keys.map((key) => (
        <div key={key} class="caption-field">
          <label class="caption-field-label" for={`review-field-${key}`}>
            {fieldLabel(key)}
          </label>
          {kind === "pending" ? (
            <ReviewTextField id={`review-field-${key}`} label={fieldLabel(key)} value={textOf(shown[key])} onChange={(v) => onChange?.(key, v)} table={table} names={names} trigger={trigger} rows={rowsFor(key)} disabled={disabled} />
          ) : (
            <p id={`review-field-${key}`} class="review-field-text">{textOf(shown[key]).trim() || "—"}</p>
          )}
        </div>
      ))}
    </section>
  );
}
