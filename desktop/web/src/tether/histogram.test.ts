import { describe, expect, it } from "vitest";
import { channelOutline, countBins, drawHistogram, sampleSize } from "./histogram";

// A two-colour picture: 30 pixels of one colour, 70 of another, and 10 almost transparent ones.
function twoColours(): Uint8ClampedArray {
  const pixels: number[] = [];
  for (let i = 0; i < 30; i++) pixels.push(200, 10, 10, 255);
  for (let i = 0; i < 70; i++) pixels.push(10, 100, 250, 255);
  for (let i = 0; i < 10; i++) pixels.push(77, 77, 77, 15);
  return new Uint8ClampedArray(pixels);
}

describe("histogram", () => {
  it("bins follow the two colours' split and leave out transparent pixels", () => {
    const bins = countBins(twoColours());
    expect([bins.red[200], bins.red[10], bins.green[10], bins.green[100], bins.blue[10], bins.blue[250]]).toEqual([30, 70, 30, 70, 30, 70]);
    expect(bins.red[77]).toBe(0);
    expect(bins.red.reduce((a, b) => a + b, 0)).toBe(100);
  });

  it.each([
    [6000, 4000, 128],
    [4000, 6000, 160],
    [10000, 10, 1],
    [192, 0, 1],
  ])("a %i × %i photo is sampled at 192 × %i", (w, h, height) => {
    expect(sampleSize(w, h)).toEqual({ width: 192, height });
  });

  it("the outline is square-root scaled to the largest count", () => {
    const counts = new Array(256).fill(0);
    counts[0] = 100;
    counts[255] = 25;
    const points = channelOutline(counts, 100, 256, 72);
    expect(points[0]).toEqual([0, 72]);
    expect(points[1]).toEqual([0, 1]);
    expect(points[256]).toEqual([256, 72 - 0.5 * 71]);
    expect(points[257]).toEqual([256, 72]);
  });

  it("draws the three channels blended additively, then restores normal blending", () => {
    const seen: string[] = [];
    const context = {
      fillStyle: "",
      globalCompositeOperation: "source-over",
      clearRect: () => seen.push("clear"),
      beginPath: () => {},
      moveTo: () => {},
      lineTo: () => {},
      closePath: () => {},
      fill() {
        seen.push(`${this.globalCompositeOperation} ${this.fillStyle}`);
      },
    };
    drawHistogram(context as never, countBins(twoColours()));
    expect(seen).toEqual(["clear", "lighter rgb(255, 52, 52)", "lighter rgb(52, 214, 84)", "lighter rgb(64, 138, 255)"]);
    expect(context.globalCompositeOperation).toBe("source-over");
  });
});
