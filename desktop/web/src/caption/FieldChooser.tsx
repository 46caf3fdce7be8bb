// "Add IPTC Field" of the metadata editor: a field select with the favourites first, the star
// that adds the chosen field to the account's favourites or takes it out, and the add buttons.
import { useState } from "preact/hooks";
import { addAllFavourites, addChosenField, toggledFavourites, type FieldStep } from "./fieldChoice";
import { FilledSelect } from "./FilledSelect";
import type { FieldTemplate } from "./guestMode";

export interface FieldOption {
  value: string;
  label: string;
}

export interface FieldChooserProps {
  fields: readonly FieldOption[];
  favourites: readonly string[];
  favouritesLoading: boolean;
  saveFavourites(list: string[]): Promise<unknown>;
  templates: readonly FieldTemplate[];
  setTemplates(list: FieldTemplate[]): void;
  showError(text: string): void;
  showSuccess(text: string): void;
  disabled: boolean;
}

export function FieldChooser(p: FieldChooserProps) {
  const [chosen, setChosen] = useState("");
  const [saving, setSaving] = useState(false);
  const present = new Set(p.templates.map((t) => t.fieldKey));
  const favourite = new Set(p.favourites);
  const option = (f: FieldOption, star: boolean) => ({ value: f.value, label: star ? `★ ${f.label}` : f.label, disabled: present.has(f.value) });
  const groups = [
    // Favourites in the order the account keeps them, all fields in the list's order.
    { label: "Favourites", options: p.favourites.flatMap((key) => p.fields.filter((f) => f.value === key)).map((f) => option(f, true)) },
    { label: "All fields", options: p.fields.map((f) => option(f, false)) },
  ];
  const apply = <T,>(step: FieldStep<T>, take: (value: T) => void) => {
    if ("error" in step) return p.showError(step.error);
    take(step.value);
    if (step.success) p.showSuccess(step.success);
  };
  async function star() {
    const step = toggledFavourites(p.favourites, chosen);
    if ("error" in step) return p.showError(step.error);
    setSaving(true);
    try {
      await p.saveFavourites(step.value);
      if (step.success) p.showSuccess(step.success);
    } catch (failure) {
      p.showError((failure instanceof Error && failure.message) || "Failed to save favourites");
    } finally {
      setSaving(false);
    }
  }
  const starred = chosen !== "" && favourite.has(chosen);
  const starTitle = !chosen ? "Select a field to favourite" : starred ? "Remove from favourites" : "Add to favourites";
  return (
    <div class="caption-field">
      <span class="caption-field-label">Add IPTC Field</span>
      <div class="caption-row">
        <FilledSelect value={chosen} options={[]} groups={groups} onChange={setChosen} placeholder="Select a field..." label="Add IPTC field" disabled={p.disabled} />
        <button
          type="button"
          class="icon"
          title={starTitle}
          aria-label={starred ? "Remove selected field from favourites" : "Add selected field to favourites"}
          aria-pressed={starred}
          disabled={p.disabled || !chosen || saving || p.favouritesLoading}
          onClick={() => void star()}
        >
          {starred ? "★" : "☆"}
        </button>
        <button
          type="button"
          class="secondary"
          disabled={p.disabled || !chosen || present.has(chosen)}
          onClick={() =>
            apply(addChosenField(p.templates, chosen), (list) => {
              p.setTemplates(list);
              setChosen("");
            })
          }
        >
          Add
        </button>
        <button type="button" class="secondary" disabled={p.disabled} onClick={() => apply(addAllFavourites(p.templates, p.favourites), p.setTemplates)}>
          Add all favourites
        </button>
      </div>
      <p class="caption-hint">Favourites are saved to your account. Select a field and click ★ to add or remove it.</p>
    </div>
  );
}
