// @vitest-environment happy-dom
// The review grid in a page: clicks, keys and the check box open or select tiles, and a
// dragged rectangle selects the tiles it meets, in the scroll box's content coordinates.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CaptionReviewGrid } from "./CaptionReviewGrid";

const session = { accessToken: "t", username: "u", serverUrl: "https://s", email: "" } as never;
const items = Array.from({ length: 10 }, (_, i) => ({ id: String(i + 1), filePath: `/Storage/p/IMG_${i + 1}.NEF`, status: "pending", recognizedFaces: [] }));
let host: HTMLElement;
let scroller: HTMLElement;
let selected: Set<string>;
let opened: string[];

// Five 100 px tiles a row with 10 px gaps, the scroll box at the page's top left.
function layOut() {
  const boxOf = (el: Element): DOMRect => {
    const id = (el as HTMLElement).dataset?.tileId;
    if (id) {
      const at = Number(id) - 1;
      const left = (at % 5) * 110;
      const top = Math.floor(at / 5) * 110 - scroller.scrollTop;
      return { left, top, right: left + 100, bottom: top + 100, width: 100, height: 100, x: left, y: top, toJSON: () => ({}) };
    }
    if (el === scroller) return { left: 0, top: 0, right: 600, bottom: 300, width: 600, height: 300, x: 0, y: 0, toJSON: () => ({}) };
    return { left: 0, top: -scroller.scrollTop, right: 540, bottom: 210 - scroller.scrollTop, width: 540, height: 210, x: 0, y: 0, toJSON: () => ({}) };
  };
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return boxOf(this);
  });
}

function show() {
  render(
    <CaptionReviewGrid
      session={session}
      items={items}
      kind="pending"
      emptyMessage="No pending captions."
      activeId={null}
      selected={selected}
      onSelectedChange={(next) => {
        selected = next;
        show();
      }}
      minTileWidth={160}
      onOpen={(id) => void opened.push(id)}
      localPathFor={() => null}
    />,
    scroller,
  );
}

const tileEl = (id: string) => scroller.querySelector<HTMLElement>(`[data-tile-id="${id}"]`)!;
const mouse = (target: EventTarget, type: string, x: number, y: number, extra: MouseEventInit = {}) =>
  act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...extra })));

beforeEach(() => {
  host = document.createElement("div");
  scroller = document.createElement("div");
  scroller.style.overflowY = "auto";
  host.append(scroller);
  document.body.append(host);
  selected = new Set();
  opened = [];
  layOut();
  act(show);
});

afterEach(() => {
  render(null, scroller);
  host.remove();
  vi.restoreAllMocks();
});

describe("review grid", () => {
  it("opens on a plain click, Enter or Space, and selects with Ctrl, Cmd, Shift and the check box", async () => {
    await mouse(tileEl("2"), "click", 150, 50);
    for (const key of ["Enter", " "]) await act(() => void tileEl("4").dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));
    expect(opened).toEqual(["2", "4", "4"]);
    await mouse(tileEl("3"), "click", 0, 0, { ctrlKey: true });
    await mouse(tileEl("8"), "click", 0, 0, { metaKey: true });
    await mouse(tileEl("5"), "click", 0, 0, { shiftKey: true });
    expect([...selected].sort()).toEqual(["3", "5", "6", "7", "8"]);
    await act(() => tileEl("9").querySelector<HTMLInputElement>(".review-tile-check")!.click());
    expect(selected.has("9")).toBe(true);
    expect(opened).toHaveLength(3);
    expect(tileEl("9").querySelector(".review-tile-check")!.getAttribute("aria-label")).toBe("Select IMG_9.NEF");
  });

  it("selects nothing for a drag shorter than 4 px, and the tiles a longer one meets", async () => {
    await mouse(tileEl("1"), "mousedown", 50, 50);
    await mouse(window, "mousemove", 52, 52);
    await mouse(window, "mouseup", 52, 52);
    expect(selected.size).toBe(0);

    await mouse(tileEl("1"), "mousedown", 50, 50);
    await mouse(window, "mousemove", 160, 160);
    expect([...selected].sort()).toEqual(["1", "2", "6", "7"]);
    expect(scroller.querySelector(".review-marquee")).not.toBeNull();
    // The click the release brings opens nothing.
    await mouse(window, "mouseup", 160, 160);
    await mouse(tileEl("7"), "click", 160, 160);
    expect(opened).toEqual([]);
    expect(scroller.querySelector(".review-marquee")).toBeNull();
  });

  it("keeps the press point in content coordinates when the box scrolls during the drag", async () => {
    await mouse(tileEl("1"), "mousedown", 50, 50);
    await mouse(window, "mousemove", 60, 60);
    expect([...selected]).toEqual(["1"]);
    scroller.scrollTop = 110;
    await act(() => void scroller.dispatchEvent(new Event("scroll")));
    // The pointer still sits at (60, 60) on screen: in content terms the rectangle now reaches row two.
    expect([...selected].sort()).toEqual(["1", "6"]);
    await mouse(window, "mouseup", 60, 60);
  });

  it("starts no drag from a check box", async () => {
    const check = tileEl("1").querySelector(".review-tile-check")!;
    await mouse(check, "mousedown", 5, 5);
    await mouse(window, "mousemove", 300, 150);
    await mouse(window, "mouseup", 300, 150);
    expect(selected.size).toBe(0);
  });
});
