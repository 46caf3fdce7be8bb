// Files dragged onto the window while the Review tab shows: the pointer (device pixels from the
// shell) is turned into page coordinates and tested against the pending card.
import { useEffect, useRef } from "preact/hooks";
import { dragClientPoint, onWindowFileDrag, type WindowFileDrag } from "../../shell/windowFileDrag";
import type { ReviewTabState } from "./reviewTabState";

export type DragSubscribe = (handler: (drag: WindowFileDrag) => void) => () => void;

const inside = (box: DOMRect, point: { x: number; y: number }): boolean => point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom;

/** One drag step: the highlight follows the pointer over the card; a drop inside it sends the photos. */
export function followDragStep(drag: WindowFileDrag, card: Element | null, canDrop: boolean, review: Pick<ReviewTabState, "dropHighlight" | "dropPaths">, scale?: number): void {
  const over = card !== null && inside(card.getBoundingClientRect(), dragClientPoint(drag, scale));
  if (drag.type === "leave") {
    review.dropHighlight.value = false;
    return;
  }
  if (drag.type === "drop") {
    review.dropHighlight.value = false;
    if (over && canDrop) void review.dropPaths(drag.paths);
    return;
  }
  review.dropHighlight.value = over && canDrop;
}

export function useReviewWindowDrops(active: boolean, card: { current: Element | null }, canDrop: boolean, review: ReviewTabState, subscribe: DragSubscribe = onWindowFileDrag): void {
  const allowed = useRef(canDrop);
  allowed.current = canDrop;
  useEffect(() => {
    if (!active) return;
    const stop = subscribe((drag) => followDragStep(drag, card.current, allowed.current, review));
    return () => {
      stop();
      review.dropHighlight.value = false;
    };
  }, [active]);
}
