// The minimum face sharpness slider with its label and hint, and room for more below.
import type { ComponentChildren } from "preact";
import { clampSharpness } from "./configRules";
import { FilledSlider } from "./FilledSlider";

export function SharpnessField({ value, onChange, disabled = false, children }: { value: unknown; onChange(value: number): void; disabled?: boolean; children?: ComponentChildren }) {
  const shown = clampSharpness(value);
  return (
    <div class="caption-field">
      <div class="caption-field-label">Minimum face sharpness ({shown})</div>
      <FilledSlider min={0} max={10} step={1} value={shown} onChange={onChange} disabled={disabled} label="Minimum face sharpness" />
      <p class="caption-hint">0 keeps every face. Higher numbers leave out softer faces. 10 is the top of this slider.</p>
      {children}
    </div>
  );
}
