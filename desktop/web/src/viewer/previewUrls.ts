// Addresses of pictures of storage photos: the image proxy's resized thumbnails and the
// service's previews of camera RAW files. Both carry credentials, so neither is ever logged.
import { apiBase, imageProxyBase } from "../generated/settings";
import type { Session } from "../app/session";
import { isRawPhoto, isStoragePath, pathExtension } from "./storagePaths";

type PictureSession = Pick<Session, "serverUrl" | "username" | "accessToken">;

// The proxy cannot decode these; it has its own list, which differs slightly from the viewer's.
const proxyRawExtensions = new Set([
  "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "ptx",
  "dng", "rwl", "3fr", "iiq", "x3f", "erf", "mrw", "srw",
]);

const serverHost = (serverUrl: string): string => serverUrl.trim().replace(/^https?:\/\//i, "").replace(/\/+$/, "");

/** A WebP thumbnail of a storage photo from the image proxy, or null when it cannot make one. */
export function proxyThumbnailUrl(session: Pick<Session, "serverUrl" | "username">, path: string, width: number, proxyBase: string = imageProxyBase): string | null {
  const server = serverHost(session.serverUrl);
  if (path === "" || session.username === "" || server === "" || proxyRawExtensions.has(pathExtension(path))) return null;
  const query = [
    ["server", server], ["username", session.username], ["filepath", path], ["width", String(width)],
    ["type", "auto"], ["format", "webp"], ["quality", width >= 1000 ? "80" : "68"],
  ].map(([key, value]) => `${key}=${encodeURIComponent(value as string)}`);
  return `${proxyBase.replace(/\/+$/, "")}/thumbnail?${query.join("&")}`;
}

export function previewEdge(edge: number): number {
  const rounded = Math.round(edge);
  if (!Number.isFinite(rounded) || rounded === 0) return 480;
  return Math.min(2400, Math.max(160, rounded));
}

/** The picture of a storage photo at an edge (160 to 2400 pixels, 480 by default). */
export function storagePreviewUrl(session: PictureSession, path: string, edge: number, bases: { api: string; proxy: string } = { api: apiBase, proxy: imageProxyBase }): string | null {
  if (!isStoragePath(path)) return null;
  const size = previewEdge(edge);
  if (!isRawPhoto(path)) return proxyThumbnailUrl(session, path, size, bases.proxy);
  const host = serverHost(session.serverUrl);
  if (host === "" || session.username.trim() === "" || session.accessToken.trim() === "") return null;
  const segments = path.split("/").filter((s) => s !== "").map(encodeURIComponent).join("/");
  const base = bases.api.replace(/\/+$/, "");
  return `${base}/api/raw-preview/${encodeURIComponent(host)}/${encodeURIComponent(session.username)}/${segments}?token=${encodeURIComponent(session.accessToken)}`;
}

/** What the tether screens call the storage thumbnail address: none for a local path or no session. */
export function storageThumbnailUrl(session: PictureSession | null, path: string, edge = 480): string | null {
  return session ? storagePreviewUrl(session, path, edge) : null;
}
