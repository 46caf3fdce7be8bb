// The drag rectangle's rules: the 4 px start, meeting tiles (touching counts), the base kept,
// and the auto-scroll bands.
import { describe, expect, it } from "vitest";
import { autoScrollStep, boxBetween, marqueeSelection, movedEnough } from "./marqueeGeometry";

const tile = (id: string, left: number, top: number) => ({ id, box: { left, top, right: left + 100, bottom: top + 100 } });
const tiles = [tile("a", 0, 0), tile("b", 110, 0), tile("c", 0, 110), tile("d", 110, 110)];

describe("drag selection", () => {
  it.each([
    [{ x: 3, y: 0 }, false],
    [{ x: 2, y: 2 }, false],
    [{ x: 0, y: 4 }, true],
    [{ x: 3, y: 3 }, true],
  ])("a move to %o starts a drag: %s", (to, started) => {
    expect(movedEnough({ x: 0, y: 0 }, to)).toBe(started);
  });

  it("selects the tiles the rectangle meets, whichever way it is drawn, touching included", () => {
    const rect = boxBetween({ x: 105, y: 105 }, { x: 50, y: 50 });
    expect([...marqueeSelection(new Set(), tiles, rect)].sort()).toEqual(["a"]);
    const touching = boxBetween({ x: 100, y: 5 }, { x: 110, y: 6 });
    expect([...marqueeSelection(new Set(), tiles, touching)].sort()).toEqual(["a", "b"]);
  });

  it("keeps the base selection while tiles outside the rectangle drop out", () => {
    const wide = marqueeSelection(new Set(["d"]), tiles, boxBetween({ x: 5, y: 5 }, { x: 150, y: 50 }));
    expect([...wide].sort()).toEqual(["a", "b", "d"]);
    const narrowed = marqueeSelection(new Set(["d"]), tiles, boxBetween({ x: 5, y: 5 }, { x: 50, y: 50 }));
    expect([...narrowed].sort()).toEqual(["a", "d"]);
  });
});

describe("auto-scroll", () => {
  const view = (scrollTop: number, maxScrollTop = 1000) => ({ visible: { left: 100, top: 50, right: 600, bottom: 650 }, scrollTop, maxScrollTop });
  it.each([
    ["inside the lower band", { x: 300, y: 600 }, view(0), 16],
    ["on the band's inner edge", { x: 300, y: 570 }, view(0), 16],
    ["just above the lower band", { x: 300, y: 569 }, view(0), 0],
    ["inside the upper band", { x: 300, y: 100 }, view(200), -16],
    ["upper band at the top already", { x: 300, y: 100 }, view(0), 0],
    ["lower band at the end already", { x: 300, y: 600 }, view(1000), 0],
    ["only what is left to scroll", { x: 300, y: 600 }, view(995), 5],
    ["beside the box", { x: 50, y: 600 }, view(0), 0],
  ])("%s", (_, pointer, v, step) => {
    expect(autoScrollStep(pointer, v)).toBe(step);
  });
});
