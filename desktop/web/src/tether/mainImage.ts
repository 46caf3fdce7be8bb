// Which picture of the current shot the preview shows, from the quickest to the sharpest:
// a cached preview at once, then the back end's preview at the window's edge; storage photos
// without a local copy show the image proxy's thumbnails instead.
import type { Session } from "../app/session";
import { isStoragePath } from "../viewer/storagePaths";
import type { PreviewDeps } from "./previewDeps";
import { dataUrl } from "./previewEvents";

export const seedEdge = 560;
export const storageFirstEdge = 560;
export const storageSharpEdge = 1600;
export const zoomedEdge = 3200;
export const zoomedStorageEdge = 2400;

export interface PhotoSource {
  path: string;
  session: Session | null;
  copies: Readonly<Record<string, string>>;
  copiesReady: boolean;
}

/** The local file that stands for a photo: itself, a storage photo's local copy, or none. */
export function localFileOf(source: PhotoSource): string | null {
  if (!isStoragePath(source.path)) return source.path;
  return source.copies[source.path] ?? null;
}

type Deps = Pick<PreviewDeps, "previews" | "cachedOnlyPreview" | "storageThumbnailUrl">;

export interface MainImageRequest extends PhotoSource {
  edge: number;
  neighbours: readonly string[];
}

// Loads an address in the background; resolves whether it decoded.
export type ImageProbe = (src: string) => Promise<boolean>;

export const probeImage: ImageProbe = (src) =>
  new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(true);
    image.onerror = () => resolve(false);
    image.src = src;
  });

/** Shows each better picture as it comes; `live` turns false once another shot took over. */
export async function loadMainImage(request: MainImageRequest, deps: Deps, show: (src: string | null) => void, live: () => boolean, probe: ImageProbe = probeImage): Promise<void> {
  const { path, session, copiesReady, edge } = request;
  const { previews } = deps;
  if (path === "") return show(null);
  const storage = isStoragePath(path);
  const local = localFileOf(request);
  if (storage && session && !copiesReady) return show(local ? (previews.cachedPreview(local) ?? null) : null);
  if (storage && !local) {
    const first = deps.storageThumbnailUrl(session, path, storageFirstEdge);
    const sharp = deps.storageThumbnailUrl(session, path, storageSharpEdge);
    show(first ?? sharp);
    if (first && sharp && (await probe(sharp)) && live()) show(sharp);
    return;
  }
  if (!local) return show(null);
  const cached = previews.cachedPreview(local);
  show(cached ?? null);
  if (!cached && !storage) {
    const quick = await deps.cachedOnlyPreview(local, seedEdge).catch(() => "");
    if (!live()) return;
    if (quick !== "" && previews.cachedPreviewEdge(local) < edge) {
      const src = dataUrl(quick);
      previews.seedPreview(local, seedEdge, src);
      show(src);
    }
  }
  const sharp = await previews.photoPreview(local, edge).catch(() => null);
  if (!live()) return;
  if (sharp) show(sharp);
  if (!storage) for (const neighbour of request.neighbours) void previews.photoPreview(neighbour, edge).catch(() => null);
}

/** The picture shown instead of one that failed to load, or null for the name. */
export function fallbackImage(source: PhotoSource, failed: string, deps: Pick<Deps, "storageThumbnailUrl">): string | null {
  if (!isStoragePath(source.path) || !source.session) return null;
  const thumbnail = deps.storageThumbnailUrl(source.session, source.path, storageFirstEdge);
  return thumbnail && thumbnail !== failed ? thumbnail : null;
}

/** The large picture while zoomed: the 3200 preview of the local file, else the 2400 thumbnail. */
export async function loadZoomedImage(source: PhotoSource, deps: Deps): Promise<string | null> {
  const local = localFileOf(source);
  if (local) return (await deps.previews.photoPreview(local, zoomedEdge).catch(() => null)) ?? null;
  return deps.storageThumbnailUrl(source.session, source.path, zoomedStorageEdge);
}
