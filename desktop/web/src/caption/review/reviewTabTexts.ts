// Texts of the Review tab that depend on counts, and the reviewed search filter.
import type { PendingCaption } from "../captionClient";

export const selectedCountText = (n: number): string => `${n} selected`;

export const filteredSizeText = (n: number): string => `${n} selected image${n === 1 ? "" : "s"} had faces filtered by size. Lower the threshold and rescan them together.`;

export const processingNote = "Still being copied, sent, or scanned. These are not ready to approve or reject.";

export const reviewedHint = "Tick images to reopen them for review or remove them from history. Scroll to load older ones.";

/** " Showing {shown} of {total}." when no search hides loaded items and more exist than are shown. */
export function showingText(shown: number, loaded: number, total: number, locale?: string): string {
  if (shown !== loaded || total <= shown) return "";
  return ` Showing ${shown.toLocaleString(locale)} of ${total.toLocaleString(locale)}.`;
}

export function pendingEmptyText(queueEmpty: boolean, processing: number): string {
  if (queueEmpty) return "";
  return processing > 0 ? "No photos are ready to review yet." : "No pending captions.";
}

/** With a search text, items whose face names, candidate names or suggested values contain it. */
export function filterReviewed(items: readonly PendingCaption[], search: string): PendingCaption[] {
  const wanted = search.trim().toLowerCase();
  if (!wanted) return [...items];
  const has = (value: unknown) => typeof value === "string" && value.toLowerCase().includes(wanted);
  return items.filter((item) => {
    const faces = Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Record<string, unknown>[]) : [];
    const values = item.suggestedFieldValues && typeof item.suggestedFieldValues === "object" ? Object.values(item.suggestedFieldValues as Record<string, unknown>) : [];
    return faces.some((face) => has(face.name) || (Array.isArray(face.candidates) && (face.candidates as Record<string, unknown>[]).some((c) => has(c.name) || has(c.personName)))) || values.some(has);
  });
}
