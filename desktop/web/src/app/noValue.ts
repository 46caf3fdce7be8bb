/** Shown where a measurement or a reading failed: no number, and no empty state that reads as real. */
export const noValue = "\u2014";
