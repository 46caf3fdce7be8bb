import { describe, expect, it } from "vitest";
import { labelSize, placeSheetLabels, sheetLabelText } from "./sheetLabels";

const box = (Left: number, Top: number, Width = 0.1, Height = 0.03) => ({ Left, Top, Width, Height });

describe("placeSheetLabels", () => {
  it.each([
    { what: "room above: top", overlays: [{ text: "Ann Lee", boundingBox: box(0.4, 0.5) }], faces: [], sides: ["top"] },
    { what: "at the photo's top edge: bottom", overlays: [{ text: "Ann Lee", boundingBox: box(0.4, 0.0) }], faces: [], sides: ["bottom"] },
    // 0.02 above the photo leaves 0.016 of a 0.028 label on it: 57 %, enough.
    { what: "a label just over half on the photo still fits", overlays: [{ text: "Ann", boundingBox: box(0.4, 0.02) }], faces: [], sides: ["top"] },
    { what: "a label less than 55 % on the photo does not", overlays: [{ text: "Ann", boundingBox: box(0.4, 0.015) }], faces: [], sides: ["bottom"] },
    {
      what: "a face above and its own label below push the label to the right",
      overlays: [{ text: "Ann Lee", boundingBox: box(0.4, 0.5) }],
      faces: [{ boundingBox: box(0.4, 0.35, 0.1, 0.12) }, { boundingBox: box(0.4, 0.535, 0.1, 0.1) }],
      sides: ["right"],
    },
    {
      what: "an earlier label becomes an obstacle for a later one",
      overlays: [{ text: "Second", boundingBox: box(0.4, 0.56) }, { text: "First", boundingBox: box(0.4, 0.5) }],
      faces: [],
      sides: ["bottom", "top"],
    },
    {
      what: "no side fits: top",
      overlays: [{ text: "Crowded", boundingBox: box(0.0, 0.0, 1, 1) }],
      faces: [],
      sides: ["top"],
    },
    { what: "an overlay without a box keeps top", overlays: [{ text: "Loose" }], faces: [], sides: ["top"] },
  ])("$what", ({ overlays, faces, sides }) => expect(placeSheetLabels(overlays, faces)).toEqual(sides));
});

describe("label sizes and texts", () => {
  it.each([
    ["", 0.06],
    ["Ann Lee", 0.014 + 7 * 0.0062],
    ["x".repeat(80), 0.42],
  ])("%j is %f wide", (text, width) => expect(labelSize(text).w).toBeCloseTo(width));
  it.each([
    ["  Ann Lee  ", "Ann Lee"],
    ["y".repeat(42), "y".repeat(42)],
    ["z".repeat(50), `${"z".repeat(41)}…`],
  ])("%j shows as %j", (text, shown) => expect(sheetLabelText(text)).toBe(shown));
});
