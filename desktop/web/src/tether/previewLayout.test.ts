import { describe, expect, it } from "vitest";
import { mainPreviewEdge, readStoredPanelWidth } from "./previewLayout";

describe("metadata panel width", () => {
  it.each([
    ["5000", 800, 520],
    ["0", 1280, 320],
    [null, 1280, 320],
    ["wide", 1280, 320],
    ["100", 1280, 220],
    ["900", 1920, 720],
    ["400", 400, 220],
    ["333.6", 1280, 334],
  ] as const)("stored %s in a %i px window gives %i", (stored, windowWidth, width) => {
    expect(readStoredPanelWidth(stored, windowWidth)).toBe(width);
  });
});

describe("main preview edge", () => {
  it.each([
    [1280, 800, 1, 1920],
    [1280, 800, 2, 2560],
    [2560, 1440, 2, 3200],
    [1600, 1000, 3, 3200],
    [undefined, undefined, undefined, 1920],
    [1000, 1100, 1.5, 1920],
    [1500, 1100, 1.5, 2250],
  ] as const)("%s × %s at ratio %s asks %i", (width, height, ratio, edge) => {
    expect(mainPreviewEdge(width, height, ratio)).toBe(edge);
  });
});
