// The arithmetic of the drag-selection rectangle: when a press becomes a drag, which tiles the
// rectangle meets, and which way the scroll box scrolls near its edges. Coordinates are the
// scroll box's content coordinates, so scrolling during a drag moves nothing but the pointer.

export const DRAG_START_PX = 4;
export const EDGE_BAND_PX = 80;
export const AUTO_SCROLL_STEP_PX = 16;
export const AUTO_SCROLL_EVERY_MS = 16;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const movedEnough = (from: Point, to: Point): boolean => Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_START_PX;

export const boxBetween = (a: Point, b: Point): Box => ({ left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) });

/** Touching edges count as meeting. */
export const boxesMeet = (a: Box, b: Box): boolean => a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;

/** The base selection and every tile the rectangle meets; tiles outside it drop out unless in the base. */
export function marqueeSelection(base: ReadonlySet<string>, tiles: readonly { id: string; box: Box }[], rect: Box): Set<string> {
  const next = new Set(base);
  for (const tile of tiles) if (boxesMeet(rect, tile.box)) next.add(tile.id);
  return next;
}

export interface ScrollView {
  /** The scroll box's visible part on screen (client coordinates). */
  visible: Box;
  scrollTop: number;
  /** scrollHeight − clientHeight. */
  maxScrollTop: number;
}

/** How far to scroll on this tick: 16 px down or up inside the 80 px bands, else 0. */
export function autoScrollStep(pointer: Point, view: ScrollView): number {
  const { visible } = view;
  if (pointer.x < visible.left || pointer.x > visible.right) return 0;
  if (pointer.y >= visible.bottom - EDGE_BAND_PX && view.scrollTop < view.maxScrollTop) return Math.min(AUTO_SCROLL_STEP_PX, view.maxScrollTop - view.scrollTop);
  if (pointer.y <= visible.top + EDGE_BAND_PX && view.scrollTop > 0) return -Math.min(AUTO_SCROLL_STEP_PX, view.scrollTop);
  return 0;
}

export const clippedTo = (box: Box, clip: Box): Box | null => {
  const cut = { left: Math.max(box.left, clip.left), top: Math.max(box.top, clip.top), right: Math.min(box.right, clip.right), bottom: Math.min(box.bottom, clip.bottom) };
  return cut.left <= cut.right && cut.top <= cut.bottom ? cut : null;
};
