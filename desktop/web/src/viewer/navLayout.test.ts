import { describe, expect, it } from "vitest";
import { clampNavWidth, moveSplit, parseNavSplits, parseNavWidth, type NavSplits } from "./navLayout";

const near = (values: number[]) => values.map((v) => Math.round(v * 1000) / 1000);

describe("folder panel sizes", () => {
  it.each<[string | null, number[]]>([
    ["[1, 1, 2]", [0.25, 0.25, 0.5]],
    ["[0, 1, 1]", [0.333, 0.333, 0.333]],
    ["[1, 2]", [0.333, 0.333, 0.333]],
    ['"wide"', [0.333, 0.333, 0.333]],
    ["not json", [0.333, 0.333, 0.333]],
    [null, [0.333, 0.333, 0.333]],
  ])("stored splits %s read as %j", (stored, shares) => {
    expect(near(parseNavSplits(stored))).toEqual(shares);
  });

  it.each<[NavSplits, 0 | 1, number, number[]]>([
    [[0.3, 0.4, 0.3], 0, 0.04, [0.34, 0.36, 0.3]],
    [[0.3, 0.4, 0.3], 1, -0.5, [0.3, 0.18, 0.52]],
    [[0.3, 0.4, 0.3], 0, 0.9, [0.52, 0.18, 0.3]],
    // A pair smaller than two minimums splits evenly at most.
    [[0.1, 0.2, 0.7], 0, -0.1, [0.15, 0.15, 0.7]],
  ])("moving %j at boundary %s by %s gives %j", (splits, upper, delta, after) => {
    expect(near(moveSplit(splits, upper, delta))).toEqual(after);
  });

  it.each([
    [600, 800, 380],
    [240, 560, 180],
    [100, 1600, 180],
    [900, 1600, 520],
    [300.4, 1600, 300],
  ])("width %s in a %s px window is %s", (width, windowWidth, clamped) => {
    expect(clampNavWidth(width, windowWidth)).toBe(clamped);
  });

  it.each<[string | null, number]>([["300", 300], ["-5", 240], ["", 240], ["abc", 240], [null, 240]])("stored width %j reads %s", (stored, width) => {
    expect(parseNavWidth(stored)).toBe(width);
  });
});
