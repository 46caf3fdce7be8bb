// A review tile's proxy thumbnail: none for local-scan copies, whose local original the image
// element finds itself.
import type { Session } from "../../app/session";
import { proxyThumbnailUrl } from "../../viewer/previewUrls";
import type { PendingCaption } from "../captionClient";
import { isLocalScanName } from "../peopleRules";

export const TILE_THUMB_WIDTH = 480;

export function proxyPreviewUrl(session: Pick<Session, "serverUrl" | "username">, item: PendingCaption, width: number): string | null {
  const path = String(item.filePath ?? "");
  return isLocalScanName(path) ? null : proxyThumbnailUrl(session, path, width);
}
