// Where the dialog's photo comes from, how it zooms, and where its face boxes sit.
import type { PendingCaption } from "../captionClient";
import { isNamedFace } from "../peopleRules";

/** The dialog's proxy thumbnail width, also used for preloading its neighbours. */
export const DIALOG_PROXY_WIDTH = 1400;

const CAPTION_PATH = "/api/caption/";

/** The service preview's API path for an item. */
export function reviewPreviewPath(item: PendingCaption): string {
  const url = typeof item.previewUrl === "string" ? item.previewUrl.trim() : "";
  if (url.startsWith(CAPTION_PATH)) return url;
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(url)) {
    try {
      const parsed = new URL(url);
      if (parsed.pathname.includes(CAPTION_PATH)) return `${parsed.pathname}${parsed.search}`;
    } catch {
      // Not a usable address: the item's own preview path serves.
    }
  }
  return `${CAPTION_PATH}preview/${encodeURIComponent(String(item.id ?? ""))}`;
}

export const reviewPreviewCacheKey = (item: PendingCaption): string => `preview-${String(item.id ?? "")}`;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** A face's box in fractions of the photo, when all four sides are numbers and it has an area. */
export function validFaceBox(raw: unknown): Box | null {
  if (!raw || typeof raw !== "object") return null;
  const b = raw as Record<string, unknown>;
  const [left, top, width, height] = ["Left", "Top", "Width", "Height"].map((k) => (finite(b[k]) ? b[k] : b[k.toLowerCase()]));
  if (!finite(left) || !finite(top) || !finite(width) || !finite(height) || width <= 0 || height <= 0) return null;
  return { left, top, width, height };
}

export interface FaceBoxMark {
  faceIndex: number;
  number: number;
  box: Box;
  label: string;
  labelBelow: boolean;
  tone: number;
  backdropPrint: boolean;
}

/** Boxes near the top edge carry their label below, where there is room for it. */
export const LABEL_BELOW_TOP = 0.06;
export const BOX_TONES = 9;

export function faceBoxMarks(faces: readonly Record<string, unknown>[]): FaceBoxMark[] {
  const boxed = faces.flatMap((face, faceIndex) => {
    const box = validFaceBox(face.boundingBox);
    return box ? [{ face, faceIndex, box }] : [];
  });
  boxed.sort((a, b) => a.box.left - b.box.left || a.box.top - b.box.top);
  return boxed.map(({ face, faceIndex, box }, at) => {
    const number = at + 1;
    const backdropPrint = face.backdropPrint === true;
    const name = isNamedFace(face) ? String(face.name).trim() : "Unidentified";
    return { faceIndex, number, box, label: backdropPrint ? `#${number} backdrop print` : `#${number} ${name}`, labelBelow: box.top <= LABEL_BELOW_TOP, tone: (number - 1) % BOX_TONES, backdropPrint };
  });
}

/** The scale of a 100 % view, or null when the photo is shown at (about) its natural size. */
export function zoomScale(naturalWidth: number, shownWidth: number): number | null {
  if (!(shownWidth > 0) || !(naturalWidth > shownWidth * 1.02)) return null;
  return naturalWidth / shownWidth;
}

/** The pan offset on one axis for a pointer at `fraction` across the viewport. */
export function panOffset(frameSize: number, scale: number, viewportSize: number, fraction: number): number {
  const overflow = Math.max(0, frameSize * scale - viewportSize);
  return (0.5 - fraction) * overflow;
}
