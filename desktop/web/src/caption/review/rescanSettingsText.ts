// Texts of the rescan settings card that depend on numbers.

export const rescanPendingLabel = (pending: number): string => (pending > 0 ? `Rescan pending (${pending})` : "Rescan pending");

export function rescannedText(rescanned: number, failed: number): string {
  const base = `Rescanned ${rescanned} pending image${rescanned === 1 ? "" : "s"}`;
  return failed > 0 ? `${base} (${failed} failed)` : base;
}
