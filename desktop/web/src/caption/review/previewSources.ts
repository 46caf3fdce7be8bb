// Where a review photo's picture comes from: the image proxy's resized thumbnail, else the
// service's cached preview. Local-scan copies show their local original instead (the image
// element finds it), so they get no proxy address.
import type { Session } from "../../app/session";
import { proxyThumbnailUrl } from "../../viewer/previewUrls";
import type { PendingCaption } from "../captionClient";
import { isLocalScanName } from "../peopleRules";

export const TILE_THUMB_WIDTH = 480;

/** The service preview's API path of an item. */
export function reviewPreviewPath(item: PendingCaption): string {
  const url = typeof item.previewUrl === "string" ? item.previewUrl : "";
  if (url.startsWith("/api/caption/")) return url;
  try {
    const parsed = new URL(url);
    if (parsed.pathname.includes("/api/caption/")) return `${parsed.pathname}${parsed.search}`;
  } catch {
    // Not an absolute address: the preview by id below.
  }
  return `/api/caption/preview/${encodeURIComponent(String(item.id ?? ""))}`;
}

export const previewCacheKey = (item: PendingCaption): string => `preview-${String(item.id ?? "")}`;

export function proxyPreviewUrl(session: Pick<Session, "serverUrl" | "username">, item: PendingCaption, width: number): string | null {
  const path = String(item.filePath ?? "");
  return isLocalScanName(path) ? null : proxyThumbnailUrl(session, path, width);
}
