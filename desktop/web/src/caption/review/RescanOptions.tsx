// One photo's rescan with other detection filters; the changes apply to this photo only.
import { useEffect, useState } from "preact/hooks";
import type { PendingCaption } from "../captionClient";
import { clampSharpness, filterAdjustedText, maxFacesCostText, maxFacesCostWarning } from "../configRules";
import { FilledSlider } from "../FilledSlider";
import { hasFilteredFacesOnly } from "../peopleRules";
import { SharpnessField } from "../SharpnessField";
import type { RescanFilters } from "./reviewTypes";

export interface RescanOptionsProps {
  item: PendingCaption;
  defaults: RescanFilters;
  disabled?: boolean;
  onRescan(filters: RescanFilters): Promise<void>;
}

const positive = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** Why faces of this photo were left out, from the filters it was scanned with. */
export function filteredFacesText(item: PendingCaption): string {
  const count = positive(item.facesFilteredCount);
  const size = positive(item.scanMinFaceSizePercent);
  const sharpness = positive(item.scanMinFaceSharpness);
  let text = `${count} face${count === 1 ? "" : "s"} detected but filtered out`;
  if (size && sharpness) text += ` by the ${size}% size or ${sharpness} sharpness filters`;
  else if (size) text += ` by the ${size}% minimum face size setting`;
  else if (sharpness) text += ` by the ${sharpness} minimum sharpness setting`;
  return `${text}. Adjust filters below and rescan — changes apply to this image only.`;
}

export function RescanOptions({ item, defaults, disabled = false, onRescan }: RescanOptionsProps) {
  const startOpen = hasFilteredFacesOnly(item);
  const [open, setOpen] = useState(startOpen);
  const [filters, setFilters] = useState<RescanFilters>(defaults);
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  const defaultsKey = `${defaults.minFaceSizePercent}|${defaults.minFaceSharpness}|${defaults.maxFacesPerImage}`;

  useEffect(() => {
    setOpen(startOpen);
    setFilters(defaults);
    setError("");
  }, [String(item.id ?? ""), defaultsKey]);

  const rescan = async () => {
    setRunning(true);
    setError("");
    try {
      await onRescan(filters);
    } catch (e) {
      setError((e instanceof Error && e.message) || "Could not rescan image");
    } finally {
      setRunning(false);
    }
  };
  const rescanButton = (
    <button type="button" class="secondary" disabled={disabled || running} onClick={() => void rescan()}>
      {running ? "Rescanning…" : "Rescan"}
    </button>
  );
  const differs = filters.minFaceSizePercent !== defaults.minFaceSizePercent || filters.minFaceSharpness !== defaults.minFaceSharpness;
  const set = (patch: Partial<RescanFilters>) => setFilters((f) => ({ ...f, ...patch }));

  return (
    <div class="rescan-options">
      <div class="caption-row">
        <button type="button" class="secondary" aria-expanded={open} onClick={() => setOpen(!open)}>
          Rescan options
        </button>
        {open && rescanButton}
      </div>
      {open && (
        <div class="rescan-options-body">
          <p class="caption-hint">
            {positive(item.facesFilteredCount) > 0
              ? filteredFacesText(item)
              : "Defaults match your global scan settings. Adjustments here apply to this image only and are not saved for future uploads."}
          </p>
          <div class="caption-field">
            <div class="caption-field-label">Minimum face size ({filters.minFaceSizePercent}% of image)</div>
            <FilledSlider min={0} max={15} step={0.5} value={filters.minFaceSizePercent} onChange={(v) => set({ minFaceSizePercent: v })} disabled={disabled} label="Minimum face size" />
          </div>
          <SharpnessField value={filters.minFaceSharpness} onChange={(v) => set({ minFaceSharpness: clampSharpness(v) })} disabled={disabled}>
            {differs && <p class="caption-hint">{filterAdjustedText}</p>}
          </SharpnessField>
          <div class="caption-field">
            <div class="caption-field-label">Maximum faces per image ({filters.maxFacesPerImage === 0 ? "unlimited" : filters.maxFacesPerImage})</div>
            <FilledSlider min={0} max={20} step={1} value={filters.maxFacesPerImage} onChange={(v) => set({ maxFacesPerImage: v })} disabled={disabled} label="Maximum faces per image" />
            {maxFacesCostWarning(filters.maxFacesPerImage) && <p class="caption-warning">{maxFacesCostText}</p>}
          </div>
          {error && <p class="caption-error">{error}</p>}
          {rescanButton}
        </div>
      )}
    </div>
  );
}
