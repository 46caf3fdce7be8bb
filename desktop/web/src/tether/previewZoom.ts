// The preview window's zoom: "fit" or a factor from 0.1 to 4 at two decimals, the button steps,
// the wheel, and the scroll that keeps a point in place when the factor changes.
export type Zoom = "fit" | number;

export const zoomStorageKey = "ferrylane-preview-zoom";
export const zoomSteps: readonly number[] = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];
const minZoom = 0.1;
const maxZoom = 4;

export const limitZoom = (factor: number): number => Math.round(Math.min(maxZoom, Math.max(minZoom, factor)) * 100) / 100;

/** A stored zoom: a missing, non-numeric or non-positive text fits. */
export function readStoredZoom(text: string | null | undefined): Zoom {
  if (typeof text !== "string" || text.trim() === "" || text.trim() === "fit") return "fit";
  const factor = Number(text.trim());
  return Number.isFinite(factor) && factor > 0 ? limitZoom(factor) : "fit";
}

export const storedZoomText = (zoom: Zoom): string => (zoom === "fit" ? "fit" : String(zoom));

export function zoomIn(current: number): number {
  const step = zoomSteps.find((s) => s > current + 0.01);
  return limitZoom(step ?? current * 1.25);
}

export function zoomOut(current: number): number {
  const below = zoomSteps.filter((s) => s < current - 0.01);
  return limitZoom(below.length > 0 ? below[below.length - 1]! : current / 1.25);
}

/** The factor after one wheel notch, or null when it would not change. */
export function wheelZoom(current: number, wheelUp: boolean): number | null {
  const next = limitZoom(wheelUp ? current * 1.1 : current / 1.1);
  return Math.abs(next - current) < 0.001 ? null : next;
}

export interface Box {
  width: number;
  height: number;
}

/** The scale that fits the image inside the stage's content box; 1 before an image has loaded. */
export function fitScale(content: Box, natural: Box | null): number {
  if (!natural || natural.width <= 0 || natural.height <= 0) return 1;
  return Math.min(content.width / natural.width, content.height / natural.height);
}

/** The zoomed image box: the natural size times the factor, at least 1 pixel and the stage's size. */
export function zoomedBox(natural: Box, factor: number, stage: Box): Box {
  return {
    width: Math.max(1, stage.width, Math.round(natural.width * factor)),
    height: Math.max(1, stage.height, Math.round(natural.height * factor)),
  };
}

/** Where along the scrolled content a pointer offset lies, as a share of the content. */
export const shareAt = (scroll: number, pointer: number, content: number): number => (content > 0 ? (scroll + pointer) / content : 0.5);

/** The scroll offset that puts the content share back under the pointer offset. */
export const scrollForShare = (share: number, pointer: number, content: number): number => Math.max(0, share * content - pointer);

/** The readout of the zoom group. */
export const zoomReadout = (zoom: Zoom): string => (zoom === "fit" ? "Fit" : `${Math.round(zoom * 100)}%`);
