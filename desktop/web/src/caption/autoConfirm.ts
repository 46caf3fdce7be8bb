// The auto-confirm setting, kept by the service as one number: 0 or less always confirms,
// 50..99 a threshold, 150..199 a threshold that names only people above it, 101 and more
// (outside 150..199) manual review only.
export type AutoConfirmMode = "always" | "threshold" | "threshold_ignore_unidentified" | "never";

const DEFAULT_PERCENT = 95;
const clampPercent = (value: number): number => Math.min(99, Math.max(50, Math.round(value)));
const asNumber = (value: unknown): number => (typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN);

export function autoConfirmMode(value: unknown): AutoConfirmMode {
  const n = asNumber(value);
  if (!Number.isFinite(n)) return "threshold";
  const r = Math.round(n);
  if (r <= 0) return "always";
  if (r >= 150 && r <= 199) return "threshold_ignore_unidentified";
  if (r >= 101) return "never";
  return "threshold";
}

export function normalizeAutoConfirm(value: unknown, fallback = DEFAULT_PERCENT): number {
  const n = asNumber(value);
  if (!Number.isFinite(n)) return fallback;
  const r = Math.round(n);
  if (r >= 150 && r <= 199) return r;
  if (r <= 0) return 0;
  if (r >= 101) return 101;
  return clampPercent(r);
}

export function autoConfirmPercent(value: unknown, fallback = DEFAULT_PERCENT): number {
  const mode = autoConfirmMode(value);
  if (mode === "threshold_ignore_unidentified") return Math.round(asNumber(value)) - 100;
  if (mode === "threshold") return normalizeAutoConfirm(value, fallback);
  return clampPercent(fallback);
}

export function encodeAutoConfirm(mode: string, percent: number): number {
  if (mode === "always") return 0;
  if (mode === "never") return 101;
  const clamped = clampPercent(Number.isFinite(percent) ? percent : DEFAULT_PERCENT);
  return mode === "threshold_ignore_unidentified" ? 100 + clamped : clamped;
}

export function sliderPercent(value: unknown): number {
  const mode = autoConfirmMode(value);
  return mode === "threshold" || mode === "threshold_ignore_unidentified" ? autoConfirmPercent(value) : DEFAULT_PERCENT;
}

/** With the celebrity library on, never auto-confirm without review below 95 %. */
export function celebritySafeThreshold(value: unknown): number {
  const normalized = normalizeAutoConfirm(value);
  const mode = autoConfirmMode(normalized);
  if (mode === "never") return 101;
  if (mode === "always") return DEFAULT_PERCENT;
  return encodeAutoConfirm(mode, Math.max(DEFAULT_PERCENT, autoConfirmPercent(normalized)));
}

export function withCelebritySafeThreshold<T extends Record<string, unknown>>(config: T): T {
  if (config.useCelebrityLibrary !== true) return config;
  const safe = celebritySafeThreshold(config.autoConfirmThreshold);
  return safe === config.autoConfirmThreshold ? config : { ...config, autoConfirmThreshold: safe };
}

export function autoConfirmLabel(value: unknown): string {
  const mode = autoConfirmMode(value);
  if (mode === "always") return "Always auto-confirm";
  if (mode === "never") return "Manual review only";
  const percent = autoConfirmPercent(value);
  return mode === "threshold_ignore_unidentified" ? `${percent}% · Auto-Confirm All, Only Name People Over Threshold` : `${percent}%`;
}
