import { describe, expect, it } from "vitest";
import { faceCropPlan, isJpegFile, isJpegOrPngFile, jpegNameFor, scaledSize } from "./captionImage";

describe("sizes", () => {
  it.each([
    [6000, 4000, 2048, { width: 2048, height: 1365 }],
    [1600, 1200, 2048, { width: 1600, height: 1200 }],
    [4000, 6000, 2048, { width: 1365, height: 2048 }],
    [10000, 1, 2048, { width: 2048, height: 1 }],
  ])("%i × %i within %i", (w, h, cap, size) => expect(scaledSize(w, h, cap)).toEqual(size));

  it("fails a face below 10 px on a side", () => {
    expect(() => faceCropPlan({ width: 2048, height: 2048 }, { Left: 0.5, Top: 0.5, Width: 0.004, Height: 0.004 })).toThrow("Face region too small");
    expect(() => faceCropPlan({ width: 100, height: 100 }, { Left: 0.95, Top: 0, Width: 0.5, Height: 0.5 })).toThrow("Face region too small");
    expect(() => faceCropPlan({ width: 100, height: 100 }, { Left: Number.NaN, Top: 0, Width: 0.5, Height: 0.5 })).toThrow("Face region too small");
  });

  it.each([
    ["in the middle", { Left: 0.25, Top: 0.25, Width: 0.5, Height: 0.5 }, { x: 320, y: 240, width: 960, height: 720, output: { width: 640, height: 480 } }],
    ["at the left and top edge", { Left: 0, Top: 0, Width: 0.1, Height: 0.1 }, { x: 0, y: 0, width: 192, height: 144, output: { width: 192, height: 144 } }],
    ["past the right edge", { Left: 0.95, Top: 0.9, Width: 0.2, Height: 0.2 }, { x: 1512, y: 1068, width: 88, height: 132, output: { width: 88, height: 132 } }],
  ])("crops a face %s with its margins inside the photo", (_, box, plan) => {
    const result = faceCropPlan({ width: 1600, height: 1200 }, box);
    expect(result).toEqual(plan);
    expect(result.x + result.width).toBeLessThanOrEqual(1600);
    expect(result.y + result.height).toBeLessThanOrEqual(1200);
  });
});

describe("file kinds and names", () => {
  it.each([
    [{ type: "image/jpeg", name: "a" }, true, true],
    [{ type: "IMAGE/PNG", name: "a" }, true, false],
    [{ type: "", name: "a.JPEG" }, true, true],
    [{ type: "image/gif", name: "a.gif" }, false, false],
    [{ type: "image/webp", name: "a.webp" }, false, false],
  ])("%j", (file, jpegOrPng, jpeg) => {
    expect(isJpegOrPngFile(file)).toBe(jpegOrPng);
    expect(isJpegFile(file)).toBe(jpeg);
  });

  it.each([["shot.png", "upload", "shot.jpg"], [".png", "upload", "upload.jpg"], ["a.b.heic", "caption", "a.b.jpg"], ["noext", "caption", "noext.jpg"]])("%s gives %s", (name, fallback, result) =>
    expect(jpegNameFor(name, fallback)).toBe(result));
});
