import { describe, expect, it } from "vitest";
import { readStoredZoom, scrollForShare, shareAt, wheelZoom, zoomIn, zoomOut, zoomReadout, zoomedBox } from "./previewZoom";

describe("zoom buttons", () => {
  it.each([
    ["in", 1, 1.5],
    ["in", 4, 4],
    ["in", 0.995, 1.5],
    ["in", 0.37, 0.5],
    ["in", 3.5, 4],
    ["out", 0.25, 0.2],
    ["out", 1, 0.75],
    ["out", 1.005, 0.75],
    ["out", 0.1, 0.1],
    ["out", 0.12, 0.1],
    ["in", 0.1, 0.25],
  ] as const)("zoom %s from %s gives %s", (way, from, to) => {
    expect(way === "in" ? zoomIn(from) : zoomOut(from)).toBe(to);
  });
});

describe("stored zoom", () => {
  it.each([
    [null, "fit"],
    ["fit", "fit"],
    ["abc", "fit"],
    ["0", "fit"],
    ["-2", "fit"],
    ["9", 4],
    ["0.05", 0.1],
    ["1.234", 1.23],
    ["2", 2],
  ] as const)("%s reads as %s", (text, zoom) => {
    expect(readStoredZoom(text)).toBe(zoom);
  });
});

describe("wheel", () => {
  it("steps by 1.1 and stops at the limits", () => {
    expect(wheelZoom(1, true)).toBe(1.1);
    expect(wheelZoom(1, false)).toBe(0.91);
    expect(wheelZoom(4, true)).toBeNull();
    expect(wheelZoom(0.1, false)).toBeNull();
  });

  it("keeps the point under the pointer in place", () => {
    // 100 px scrolled in 1000, pointer 50 px into the stage: the point at 15% of 2000 is 300.
    const share = shareAt(100, 50, 1000);
    expect(scrollForShare(share, 50, 2000)).toBe(250);
    expect(scrollForShare(shareAt(0, 0, 800), 0, 400)).toBe(0);
    expect(scrollForShare(shareAt(0, 400, 800), 400, 400)).toBe(0);
  });
});

it("the zoomed box is never smaller than the stage or a pixel", () => {
  expect(zoomedBox({ width: 6000, height: 4000 }, 0.5, { width: 800, height: 600 })).toEqual({ width: 3000, height: 2000 });
  expect(zoomedBox({ width: 100, height: 50 }, 0.1, { width: 800, height: 600 })).toEqual({ width: 800, height: 600 });
  expect(zoomedBox({ width: 1, height: 1 }, 0.1, { width: 0, height: 0 })).toEqual({ width: 1, height: 1 });
});

it.each([
  ["fit", "Fit"],
  [1, "100%"],
  [0.333, "33%"],
] as const)("readout of %s is %s", (zoom, text) => {
  expect(zoomReadout(zoom)).toBe(text);
});
