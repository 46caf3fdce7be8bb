// A slider with a filled track, set by pointer or keys, each value snapped to its step.
import { useRef } from "preact/hooks";

export interface FilledSliderProps {
  min: number;
  max: number;
  step?: number;
  value: number;
  onChange(value: number): void;
  disabled?: boolean;
  label?: string;
  className?: string;
}

const decimalsOf = (step: number): number => {
  const text = String(step);
  const dot = text.indexOf(".");
  return dot < 0 ? 0 : text.length - dot - 1;
};

/** minimum + round((value − minimum) ÷ step) × step, within the range, to the step's decimals. */
export function snapSliderValue(value: number, min: number, max: number, step = 1): number {
  const stepped = step > 0 ? min + Math.round((value - min) / step) * step : value;
  const held = Math.min(max, Math.max(min, stepped));
  return Number(held.toFixed(decimalsOf(step)));
}

export const filledShare = (value: number, min: number, max: number): number => (max === min ? 0 : (value - min) / (max - min));

export function FilledSlider({ min, max, step = 1, value, onChange, disabled = false, label, className = "" }: FilledSliderProps) {
  const track = useRef<HTMLDivElement>(null);
  const set = (next: number) => {
    const snapped = snapSliderValue(next, min, max, step);
    if (snapped !== value) onChange(snapped);
  };
  const fromPointer = (event: PointerEvent) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return;
    set(min + ((event.clientX - box.left) / box.width) * (max - min));
  };
  const keys: Record<string, () => number> = {
    ArrowRight: () => value + step,
    ArrowUp: () => value + step,
    ArrowLeft: () => value - step,
    ArrowDown: () => value - step,
    Home: () => min,
    End: () => max,
  };
  const share = Math.min(1, Math.max(0, filledShare(value, min, max)));
  return (
    <div
      class={`filled-slider${disabled ? " is-disabled" : ""}${className ? ` ${className}` : ""}`}
      role="slider"
      aria-label={label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-disabled={disabled || undefined}
      tabIndex={disabled ? -1 : 0}
      onKeyDown={(event) => {
        const next = keys[event.key];
        if (disabled || !next) return;
        event.preventDefault();
        set(next());
      }}
      onPointerDown={(event) => {
        if (disabled) return;
        (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
        fromPointer(event);
      }}
      onPointerMove={(event) => {
        if (!disabled && (event.currentTarget as HTMLElement).hasPointerCapture?.(event.pointerId)) fromPointer(event);
      }}
    >
      <div ref={track} class="filled-slider-track">
        <div class="filled-slider-fill" style={{ width: `${share * 100}%` }} />
        <div class="filled-slider-thumb" style={{ left: `${share * 100}%` }} />
      </div>
    </div>
  );
}
