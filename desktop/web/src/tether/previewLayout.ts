// Sizes the preview window derives from the window: the edge previews are asked at, and the
// metadata panel's width beside the stage.
export const panelWidthStorageKey = "ferrylane-preview-iptc-width";
export const defaultPanelWidth = 320;
const minPanel = 220;
const maxPanel = 720;
const stageReserve = 280;
export const panelStep = 16;

/** The panel width limited to 220..720 and to the window width less 280, but never below 220. */
export function limitPanelWidth(width: number, windowWidth: number): number {
  const most = Math.max(minPanel, Math.min(maxPanel, windowWidth - stageReserve));
  return Math.round(Math.min(most, Math.max(minPanel, width)));
}

/** A stored panel width: missing, non-numeric or non-positive reads as 320. */
export function readStoredPanelWidth(text: string | null | undefined, windowWidth: number): number {
  const width = typeof text === "string" && text.trim() !== "" ? Number(text.trim()) : Number.NaN;
  return limitPanelWidth(Number.isFinite(width) && width > 0 ? width : defaultPanelWidth, windowWidth);
}

/** The edge main previews are asked at: the window's larger side in device pixels, 1920..3200. */
export function mainPreviewEdge(innerWidth: number | undefined, innerHeight: number | undefined, pixelRatio: number | undefined): number {
  const width = innerWidth && innerWidth > 0 ? innerWidth : 1280;
  const height = innerHeight && innerHeight > 0 ? innerHeight : 800;
  const ratio = Math.min(2, pixelRatio && pixelRatio > 0 ? pixelRatio : 1);
  return Math.min(3200, Math.max(1920, Math.round(Math.max(width, height) * ratio)));
}
