// The stage's zoom: the factor and its storage, the buttons, double-click, the wheel around
// the pointer, and panning by dragging while zoomed.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { TargetedMouseEvent, TargetedPointerEvent, TargetedWheelEvent } from "preact";
import { fitScale, readStoredZoom, scrollForShare, shareAt, storedZoomText, wheelZoom, zoomIn, zoomOut, zoomStorageKey, zoomedBox, type Box, type Zoom } from "./previewZoom";

// What the next layout does with the scroll: centre the view, keep a point still, or keep the centre.
type ScrollPlan = { kind: "centre" } | { kind: "point"; x: number; y: number; shareX: number; shareY: number } | { kind: "keep-centre" };

function contentBox(stage: HTMLElement): Box {
  const style = getComputedStyle(stage);
  const horizontal = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  const vertical = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
  return { width: Math.max(0, stage.clientWidth - horizontal), height: Math.max(0, stage.clientHeight - vertical) };
}

export function usePreviewZoom(storage: Pick<Storage, "getItem" | "setItem">, natural: Box | null) {
  const [zoom, setZoomState] = useState<Zoom>(() => readStoredZoom(storage.getItem(zoomStorageKey)));
  const [panning, setPanning] = useState(false);
  const stage = useRef<HTMLDivElement>(null);
  const plan = useRef<ScrollPlan>({ kind: "centre" });
  const lastWheel = useRef(false);
  const drag = useRef<{ x: number; y: number; left: number; top: number } | null>(null);

  const currentFactor = (): number => (zoom === "fit" ? (stage.current && natural ? fitScale(contentBox(stage.current), natural) : 1) : zoom);

  const setZoom = (next: Zoom, scroll: ScrollPlan = { kind: "centre" }) => {
    plan.current = scroll;
    lastWheel.current = scroll.kind === "point";
    setZoomState(next);
    storage.setItem(zoomStorageKey, storedZoomText(next));
  };

  // A new natural size (the large image replacing a smaller one) keeps the centre after a wheel
  // zoom and centres otherwise.
  const lastNatural = useRef(natural);
  if (lastNatural.current !== natural) {
    lastNatural.current = natural;
    if (plan.current.kind !== "point") plan.current = lastWheel.current ? { kind: "keep-centre" } : { kind: "centre" };
  }
  const centreShare = useRef({ x: 0.5, y: 0.5 });

  const stageSize = stage.current ? { width: stage.current.clientWidth, height: stage.current.clientHeight } : { width: 0, height: 0 };
  const box = zoom !== "fit" && natural ? zoomedBox(natural, zoom, stageSize) : null;

  useLayoutEffect(() => {
    const element = stage.current;
    if (!element || !box) return;
    const next = plan.current;
    if (next.kind === "point") {
      element.scrollLeft = scrollForShare(next.shareX, next.x, element.scrollWidth);
      element.scrollTop = scrollForShare(next.shareY, next.y, element.scrollHeight);
    } else if (next.kind === "keep-centre") {
      element.scrollLeft = centreShare.current.x * element.scrollWidth - element.clientWidth / 2;
      element.scrollTop = centreShare.current.y * element.scrollHeight - element.clientHeight / 2;
    } else {
      element.scrollLeft = (element.scrollWidth - element.clientWidth) / 2;
      element.scrollTop = (element.scrollHeight - element.clientHeight) / 2;
    }
    plan.current = { kind: "keep-centre" };
  }, [box?.width, box?.height, zoom]);

  const rememberCentre = () => {
    const element = stage.current;
    if (!element || element.scrollWidth === 0 || element.scrollHeight === 0) return;
    centreShare.current = { x: (element.scrollLeft + element.clientWidth / 2) / element.scrollWidth, y: (element.scrollTop + element.clientHeight / 2) / element.scrollHeight };
  };

  const stageHandlers = {
    onWheel(event: TargetedWheelEvent<HTMLDivElement>) {
      if (!natural || event.deltaY === 0) return;
      event.preventDefault();
      const from = currentFactor();
      const to = wheelZoom(from, event.deltaY < 0);
      if (to === null) return;
      const element = event.currentTarget;
      const rect = element.getBoundingClientRect();
      const x = event.clientX - rect.left;
      const y = event.clientY - rect.top;
      const shareX = shareAt(element.scrollLeft, x, element.scrollWidth);
      const shareY = shareAt(element.scrollTop, y, element.scrollHeight);
      setZoom(to, { kind: "point", x, y, shareX, shareY });
    },
    onDblClick(event: TargetedMouseEvent<HTMLDivElement>) {
      if ((event.target as HTMLElement).closest("button")) return;
      setZoom(zoom === "fit" ? 1 : "fit");
    },
    onPointerDown(event: TargetedPointerEvent<HTMLDivElement>) {
      if (zoom === "fit" || event.button !== 0) return;
      const element = event.currentTarget;
      drag.current = { x: event.clientX, y: event.clientY, left: element.scrollLeft, top: element.scrollTop };
      element.setPointerCapture?.(event.pointerId);
      setPanning(true);
    },
    onPointerMove(event: TargetedPointerEvent<HTMLDivElement>) {
      const start = drag.current;
      if (!start) return;
      event.currentTarget.scrollLeft = start.left - (event.clientX - start.x);
      event.currentTarget.scrollTop = start.top - (event.clientY - start.y);
    },
    onPointerUp() {
      drag.current = null;
      setPanning(false);
    },
    onPointerCancel() {
      drag.current = null;
      setPanning(false);
    },
    onScroll: rememberCentre,
  };

  return {
    zoom,
    stage,
    box,
    panning,
    stageHandlers,
    zoomIn: () => setZoom(zoomIn(currentFactor())),
    zoomOut: () => setZoom(zoomOut(currentFactor())),
    fit: () => setZoom("fit"),
    actualSize: () => setZoom(1),
  };
}
