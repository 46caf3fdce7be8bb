// Files dragged onto a window from outside the app. The web view does not see them as page
// drag events: the shell takes them and sends one `window-file-drag` event per step, with the
// local paths of the dragged files and the pointer in device pixels from the top-left corner
// of the window's web view. A drag goes "enter", "over"…, then "leave" or "drop".
import { listen } from "./ipc";

export const windowFileDragEvent = "window-file-drag";

export type WindowFileDragType = "enter" | "over" | "leave" | "drop";

export interface WindowFileDrag {
  type: WindowFileDragType;
  // Local paths, in the order the drag offered them; never empty for enter, over and drop.
  paths: string[];
  // Device pixels; "leave" repeats the last position seen.
  x: number;
  y: number;
}

const types: readonly WindowFileDragType[] = ["enter", "over", "leave", "drop"];

/** The event's payload as a drag step, or null when it is not one. */
export function parseWindowFileDrag(payload: unknown): WindowFileDrag | null {
  if (typeof payload !== "object" || payload === null) return null;
  const record = payload as Record<string, unknown>;
  const type = types.find((t) => t === record.type);
  if (!type || !Array.isArray(record.paths)) return null;
  const paths = record.paths.filter((p): p is string => typeof p === "string" && p !== "");
  const coordinate = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return { type, paths, x: coordinate(record.x), y: coordinate(record.y) };
}

/** The pointer in the page's viewport coordinates (CSS pixels), as element boxes measure. */
export function dragClientPoint(drag: Pick<WindowFileDrag, "x" | "y">, scale = globalThis.devicePixelRatio || 1): { x: number; y: number } {
  const factor = scale > 0 ? scale : 1;
  return { x: drag.x / factor, y: drag.y / factor };
}

/**
 * Follows the window's file drags until the returned function runs. Outside the desktop shell
 * nothing arrives and stopping does nothing.
 */
export function onWindowFileDrag(handler: (drag: WindowFileDrag) => void): () => void {
  let stopped = false;
  let unlisten: (() => Promise<unknown>) | null = null;
  listen(windowFileDragEvent, (event) => {
    if (stopped) return;
    const drag = parseWindowFileDrag(event.payload);
    if (drag) handler(drag);
  }).then(
    (stop) => (stopped ? void stop().catch(() => undefined) : (unlisten = stop)),
    () => undefined,
  );
  return () => {
    stopped = true;
    void unlisten?.().catch(() => undefined);
  };
}
