// Press and hold on a photo tile shows a large preview until the button is released: a quick
// look without leaving the sheet. A press that moves is a drag or a selection, not a hold.
import { useEffect, useMemo, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { storageThumbnailUrl } from "../viewer/previewUrls";
import { isStoragePath } from "../viewer/storagePaths";
import { findMaterializedFiles } from "../viewer/viewerFolders";
import { cachedPreview, photoPreview } from "./previewCache";

export const holdDelayMs = 420;
export const holdSlopPx = 8;
export const holdPreviewEdge = 1600;

export interface HoldPhoto {
  path: string;
  name: string;
}

export interface HoldGesture {
  down(event: Pick<PointerEvent, "button" | "clientX" | "clientY">, photo: HoldPhoto): void;
  move(event: Pick<PointerEvent, "clientX" | "clientY">): void;
  leave(): void;
  dispose(): void;
}

const windowEnds = ["pointerup", "pointercancel", "dragstart"] as const;

export function createHoldGesture(open: (photo: HoldPhoto) => void, close: () => void, target: Window = window): HoldGesture {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let start = { x: 0, y: 0 };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const end = () => {
    cancel();
    close();
  };
  for (const name of windowEnds) target.addEventListener(name, end, true);
  return {
    down(event, photo) {
      if (event.button !== 0) return;
      cancel();
      start = { x: event.clientX, y: event.clientY };
      timer = setTimeout(() => {
        timer = null;
        open(photo);
      }, holdDelayMs);
    },
    move(event) {
      if (timer !== null && Math.hypot(event.clientX - start.x, event.clientY - start.y) > holdSlopPx) cancel();
    },
    leave: cancel,
    dispose() {
      cancel();
      for (const name of windowEnds) target.removeEventListener(name, end, true);
    },
  };
}

function showLocal(path: string, show: (src: string) => void): Promise<void> {
  const cached = cachedPreview(path);
  if (cached) show(cached);
  return photoPreview(path, holdPreviewEdge).then((src) => void (src && show(src)));
}

/** Hands `show` the pictures of the photo as they arrive, the quick one first. */
export async function loadHoldImage(path: string, session: Session | null, show: (src: string) => void): Promise<void> {
  if (!isStoragePath(path)) return showLocal(path, show);
  if (!session) return;
  const local = (await findMaterializedFiles([path]).catch(() => ({}) as Record<string, string>))[path];
  if (local) return showLocal(local, show);
  const url = storageThumbnailUrl(session, path, holdPreviewEdge);
  if (url) show(url);
}

export function HoldPreview({ photo, session }: { photo: HoldPhoto; session: Session | null }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setSrc(null);
    void loadHoldImage(photo.path, session, (next) => live && setSrc(next));
    return () => void (live = false);
  }, [photo.path, session]);
  return (
    <div class="tether-thumb-hold" role="img" aria-label={photo.name}>
      {src && <img src={src} alt="" />}
      <span>{photo.name}</span>
    </div>
  );
}

export interface TileHoldHandlers {
  onPointerDown: (event: PointerEvent) => void;
  onPointerMove: (event: PointerEvent) => void;
  onPointerLeave: () => void;
}

/** The hold gesture of a sheet: handlers for each tile and the preview to render, if open. */
export function useHoldPreview(session: Session | null): { bind: (photo: HoldPhoto) => TileHoldHandlers; preview: preact.JSX.Element | null } {
  const [held, setHeld] = useState<HoldPhoto | null>(null);
  const gesture = useMemo(() => createHoldGesture(setHeld, () => setHeld(null)), []);
  useEffect(() => () => gesture.dispose(), [gesture]);
  const bind = (photo: HoldPhoto): TileHoldHandlers => ({
    onPointerDown: (event) => gesture.down(event, photo),
    onPointerMove: (event) => gesture.move(event),
    onPointerLeave: () => gesture.leave(),
  });
  return { bind, preview: held ? <HoldPreview photo={held} session={session} /> : null };
}
