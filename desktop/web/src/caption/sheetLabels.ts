// Where the face sheet's printed names are labelled on a reference photo: beside their own box,
// on the first side that mostly stays on the photo and keeps clear of faces and other labels.
import type { FaceBox } from "./captionImage";

export type LabelSide = "top" | "bottom" | "right" | "left";

export interface SheetOverlay {
  text?: string;
  boundingBox?: FaceBox | null;
  role?: string;
  faceIndex?: number | null;
}

interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const GAP = 0.004;
const sides: LabelSide[] = ["top", "bottom", "right", "left"];

export function labelSize(text: string): { w: number; h: number } {
  return { w: Math.min(0.42, Math.max(0.06, 0.014 + text.trim().length * 0.0062)), h: 0.028 };
}

const rectOf = (box: FaceBox): Rect => ({ x: box.Left, y: box.Top, w: box.Width, h: box.Height });

function labelRect(box: Rect, side: LabelSide, size: { w: number; h: number }): Rect {
  if (side === "top") return { x: box.x, y: box.y - GAP - size.h, ...size };
  if (side === "bottom") return { x: box.x, y: box.y + box.h + GAP, ...size };
  if (side === "left") return { x: box.x - GAP - size.w, y: box.y, ...size };
  return { x: box.x + box.w + GAP, y: box.y, ...size };
}

function insideShare(r: Rect): number {
  const w = Math.max(0, Math.min(1, r.x + r.w) - Math.max(0, r.x));
  const h = Math.max(0, Math.min(1, r.y + r.h) - Math.max(0, r.y));
  return r.w * r.h > 0 ? (w * h) / (r.w * r.h) : 0;
}

const near = (a: Rect, b: Rect): boolean => a.x < b.x + b.w + GAP && b.x < a.x + a.w + GAP && a.y < b.y + b.h + GAP && b.y < a.y + a.h + GAP;

export function placeSheetLabels(overlays: SheetOverlay[], faces: { boundingBox?: FaceBox | null }[]): LabelSide[] {
  // An overlay's own box is left out of its own test: its labels touch it by construction.
  const ownBoxes = new Map<number, Rect>();
  overlays.forEach((o, i) => o.boundingBox && ownBoxes.set(i, rectOf(o.boundingBox)));
  const obstacles: Rect[] = [];
  const faceLabel = labelSize("#12 Name");
  for (const face of faces) {
    if (!face.boundingBox) continue;
    const box = rectOf(face.boundingBox);
    obstacles.push(box, { x: box.x, y: box.y + box.h, ...faceLabel });
  }
  const result: LabelSide[] = overlays.map(() => "top");
  const order = [...ownBoxes].sort(([, a], [, b]) => a.y - b.y || a.x - b.x);
  for (const [i, own] of order) {
    const others = [...obstacles, ...[...ownBoxes].filter(([j]) => j !== i).map(([, r]) => r)];
    const size = labelSize(String(overlays[i]?.text ?? ""));
    const side = sides.find((s) => {
      const r = labelRect(own, s, size);
      return insideShare(r) >= 0.55 && !others.some((o) => near(r, o));
    });
    result[i] = side ?? "top";
    obstacles.push(labelRect(own, side ?? "top", size));
  }
  return result;
}

export function sheetLabelText(text: string): string {
  const trimmed = text.trim();
  return trimmed.length > 42 ? `${trimmed.slice(0, 41)}…` : trimmed;
}
