// Selecting tiles by dragging a rectangle over the grid. The rectangle lives in the scroll box's
// content coordinates, so the box may scroll (by itself near its edges) while the drag goes on.
import type { RefObject } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { AUTO_SCROLL_EVERY_MS, autoScrollStep, boxBetween, clippedTo, marqueeSelection, movedEnough, type Box, type Point, type ScrollView } from "./marqueeGeometry";
import { canStartMarquee, scrollBoxOf } from "./marqueeTargets";

export interface MarqueeSelectionProps {
  grid: RefObject<HTMLElement | null>;
  active: boolean;
  selected: ReadonlySet<string>;
  onChange(selected: Set<string>): void;
  /** Set while a drag runs (and until the click that ends it), so that click opens nothing. */
  dragging: { current: boolean };
}

const isPage = (box: HTMLElement | null): boolean => box === null || box === document.scrollingElement;

function toContent(box: HTMLElement | null, x: number, y: number): Point {
  if (isPage(box)) return { x: x + window.scrollX, y: y + window.scrollY };
  const r = box!.getBoundingClientRect();
  return { x: x - r.left + box!.scrollLeft, y: y - r.top + box!.scrollTop };
}

function contentBox(box: HTMLElement | null, r: DOMRect): Box {
  const a = toContent(box, r.left, r.top);
  return { left: a.x, top: a.y, right: a.x + r.width, bottom: a.y + r.height };
}

function viewOf(box: HTMLElement | null): ScrollView {
  const page = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  if (isPage(box)) {
    const root = document.documentElement;
    return { visible: page, scrollTop: window.scrollY, maxScrollTop: root.scrollHeight - root.clientHeight };
  }
  const r = box!.getBoundingClientRect();
  const visible = { left: Math.max(r.left, 0), top: Math.max(r.top, 0), right: Math.min(r.right, page.right), bottom: Math.min(r.bottom, page.bottom) };
  return { visible, scrollTop: box!.scrollTop, maxScrollTop: box!.scrollHeight - box!.clientHeight };
}

const scrollBy = (box: HTMLElement | null, step: number) => (isPage(box) ? window.scrollBy(0, step) : (box!.scrollTop += step));

export function MarqueeSelection(props: MarqueeSelectionProps) {
  const [drawn, setDrawn] = useState<Box | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const grid = props.grid.current;
    if (!props.active || !grid) return;
    const scroller = scrollBoxOf(grid);
    let press: { client: Point; content: Point } | null = null;
    let base: Set<string> | null = null;
    let pointer: Point = { x: 0, y: 0 };
    let timer: ReturnType<typeof setInterval> | undefined;
    let userSelect = "";

    const update = () => {
      if (!press || !base) return;
      const now = toContent(scroller, pointer.x, pointer.y);
      const rect = boxBetween(press.content, now);
      const tiles = [...grid.querySelectorAll<HTMLElement>("[data-tile-id]")].map((el) => ({ id: el.dataset.tileId ?? "", box: contentBox(scroller, el.getBoundingClientRect()) }));
      latest.current.onChange(marqueeSelection(base, tiles, rect));
      const area = contentBox(scroller, grid.getBoundingClientRect());
      const cut = clippedTo(rect, area);
      setDrawn(cut && { left: cut.left - area.left, top: cut.top - area.top, right: cut.right - area.left, bottom: cut.bottom - area.top });
    };
    const tick = () => {
      const step = autoScrollStep(pointer, viewOf(scroller));
      if (step === 0) return;
      scrollBy(scroller, step);
      update();
    };
    const onDown = (event: MouseEvent) => {
      if (event.button !== 0 || !canStartMarquee(event.target, grid, scroller)) return;
      press = { client: { x: event.clientX, y: event.clientY }, content: toContent(scroller, event.clientX, event.clientY) };
    };
    const onMove = (event: MouseEvent) => {
      if (!press) return;
      pointer = { x: event.clientX, y: event.clientY };
      if (!base) {
        if (!movedEnough(press.client, pointer)) return;
        base = new Set(latest.current.selected);
        latest.current.dragging.current = true;
        userSelect = document.body.style.userSelect;
        document.body.style.userSelect = "none";
        timer = setInterval(tick, AUTO_SCROLL_EVERY_MS);
      }
      event.preventDefault();
      update();
    };
    const end = () => {
      if (base) {
        clearInterval(timer);
        document.body.style.userSelect = userSelect;
        setDrawn(null);
        // The click that follows the release still belongs to the drag.
        setTimeout(() => (latest.current.dragging.current = false), 0);
      }
      press = null;
      base = null;
    };
    const onScroll = () => update();
    const scrollTarget: EventTarget = isPage(scroller) ? window : scroller!;
    grid.addEventListener("mousedown", onDown);
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", end);
    scrollTarget.addEventListener("scroll", onScroll);
    return () => {
      end();
      grid.removeEventListener("mousedown", onDown);
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", end);
      scrollTarget.removeEventListener("scroll", onScroll);
    };
  }, [props.active]);

  if (!drawn) return null;
  return <div class="review-marquee" aria-hidden="true" style={{ left: `${drawn.left}px`, top: `${drawn.top}px`, width: `${drawn.right - drawn.left}px`, height: `${drawn.bottom - drawn.top}px` }} />;
}
